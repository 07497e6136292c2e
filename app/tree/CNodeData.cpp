/*
 * Converts between the stored tree's raw bytes and the one-character-per-byte Windows-1252 text
 * kept in the NodeData table. Read takes the first row and accepts the tree either as a byte array
 * or as text. Write runs the text-storage upgrade first, creates the table when missing, then puts
 * the first row.
 */
#include "CNodeData.h"

#include "COwnTable.h"
#include "CProjectUpgrade.h"
#include "CTreeError.h"
#include "MUtilities.h"

namespace {

// A byte array is copied from its lower to its upper bound, so bounds 0..9 give 10 bytes. A text
// value is turned back into bytes, and any other type (such as null) gives an empty string.
std::string VariantBytes(const VARIANT& v) {
    if (v.vt == (VT_ARRAY | VT_UI1) && v.parray) {
        LONG lo = 0, hi = -1;
        SafeArrayGetLBound(v.parray, 1, &lo);
        SafeArrayGetUBound(v.parray, 1, &hi);
        void* p = nullptr;
        if (hi < lo || FAILED(SafeArrayAccessData(v.parray, &p))) return {};
        std::string out(static_cast<const char*>(p), size_t(hi - lo + 1));
        SafeArrayUnaccessData(v.parray);
        return out;
    }
    if (v.vt == VT_BSTR) return CNodeData::FromText(dao::VarToU16(v));
    return {};
}

}  // namespace

// The text has exactly one character per byte, mapped through Windows-1252.
std::u16string CNodeData::ToText(const std::string& bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (char c : bytes) text.push_back(MUtilities::Cp1252ToUnicode(uint8_t(c)));
    return text;
}

std::string CNodeData::FromText(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        int b = MUtilities::Cp1252FromUnicode(c);
        // When the mapping gives no byte (negative) but the code unit is at most 0xFF, its own
        // value is used as the byte.
        if (b < 0 && c <= 0xFF) b = int(c);
        if (b < 0)
            throw CTreeError(treeerr::kTypeMismatch,
                             "The stored tree in NodeData is damaged: it holds a character that is not a byte.");
        out.push_back(char(b));
    }
    return out;
}

bool CNodeData::Read(const DatabasePtr& db, Row* row) {
    const COwnTable& layout = COwnTable::NodeData();
    if (!MdbUtils::TableExists(db, layout.Name())) return false;
    RecordsetPtr rs = db->OpenRecordset(layout.Name(), dao::RecordsetType::Dynaset);
    if (rs->Eof()) return false;
    rs->MoveFirst();
    row->blob = VariantBytes(rs->Fields(layout[0]).Value());
    // The prune rate and minimum items are kept as variants without conversion.
    row->pruneRate = rs->Fields(layout[1]).Value();
    row->minItems = rs->Fields(layout[2]).Value();
    rs->Close();
    return true;
}

void CNodeData::Write(const DatabasePtr& db, const std::string& blob, float pruneRate, int32_t minItems) {
    // The upgrade runs before the existence test, so the table is checked in its rewritten form.
    CProjectUpgrade::StoreTreeAsText(db);
    if (!MdbUtils::TableExists(db, COwnTable::NodeData().Name())) db->Execute(COwnTable::NodeData().CreateSql());
    COwnTable::NodeData().PutFirstRow(
        *db, {com::Variant::Str(ToText(blob)), com::Variant::R4(pruneRate), com::Variant::I4(minItems)});
}
