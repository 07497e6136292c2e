/*
 * Runs the export commands: a save dialog picks the file, MayWrite refuses the project's own
 * files, and the marked rows go either to MDBExportMarked or through WriteText into a delimited
 * text file. The text is written in Windows-1252 first, and the whole file is written again in
 * UTF-8 when a value needs it. The tree export makes the CTRX held in the context when there is
 * none and lets it write the CSV. Each writer is handed WriteCheck, so the same project-data check
 * runs again when the finished file takes the chosen name. Each command runs inside
 * base::ShowErrors under its own title.
 */
#include "MExport.h"

#include "AppErrors.h"
#include "AppGlobals.h"
#include "ErrorGuard.h"
#include "AppServices.h"
#include "CCommonDialog.h"
#include "CDataDef.h"
#include "CMarkedRows.h"
#include "CProject.h"
#include "CRegSettings.h"
#include "CSafeFile.h"
#include "CTRX.h"
#include "CTextRowWriter.h"
#include "ExportContext.h"
#include "IGridPanel.h"
#include "MFileUtils.h"
#include "MUtilities.h"

#include "file/Error.h"
#include "ui/dialogs.h"

#include <QCoreApplication>

namespace MExport {

namespace {

constexpr int32_t kHideReadOnly = 4;
// Rows asked of the cursor per GetRows call; each block goes to the writer whole.
constexpr long kBlockRows = 512;
constexpr int16_t kDatabaseType = 2;  // "MS Access (*.mdb)", the second file type

const QString kProtectedText = QStringLiteral("Cannot overwrite project datasource.  Please select another file name.");
const QString kMarkedTitle = QStringLiteral("Export Marked");

// False when there is no grid or it has no record set, so the browse-view export stops before any
// dialog opens.
bool HasRows(const ExportContext& ctx) {
    if (!ctx.grid || !ctx.grid->RecordSet()) return false;
    return ctx.grid->RecordCount() > 0;
}

// Reads Config/TextDelim, or "0" without settings. 0 gives a comma and 1 a tab. Any other value,
// such as 2, returns a comma but sets *none, and the header loop below then writes no separator at
// all.
char Delimiter(const ExportContext& ctx, bool* none) {
    const std::string setting = ctx.regSettings ? ctx.regSettings->GetSetting("Config", "TextDelim", "0") : "0";
    const int16_t code = dao::VarToShort(com::Variant::Str(setting));
    *none = code != 0 && code != 1;
    return code == 1 ? '\t' : ',';
}

// Outcome of one pass: Done when Commit placed the file, NeedsUtf8 when a header AppendText or the
// writer's Finish failed, Refused when Commit declined the file.
enum class Written { Done, NeedsUtf8, Refused };

// One pass over the rows.
Written WriteText(const ExportContext& ctx, const QString& fileName, int16_t scope, bool utf8) {
    CTextRowWriter::Format format;
    format.utf8 = utf8;
    format.delimiter = Delimiter(ctx, &format.noDelimiter);
    // CMarkedRows builds the query for the scope; field 0 is the prediction's source, so the
    // column names below start at field 1.
    CMarkedRows rows(ctx, scope);
    DatabasePtr db = ctx.project->OpenProject(false);
    if (!db) app::RaiseError(91);
    RecordsetPtr rs = db->OpenRecordset(rows.Sql(), dao::RecordsetType::ForwardOnly);

    // Made through CSafeFile with the same MayWrite check, so nothing takes the chosen name until
    // Commit at the end.
    CSafeFile file(fileName.toStdString(), WriteCheck(ctx.project.get(), kMarkedTitle));
    std::string head;
    if (utf8) head += "\xEF\xBB\xBF";

    const int count = rs->Fields().Count();
    std::vector<std::string> names;
    // keyColumn is the key's position among the names (field i minus one), and the first
    // case-insensitive match wins.
    for (int i = 1; i < count; ++i) {
        names.push_back(rs->Fields(i).Name());
        if (format.keyColumn < 0 && dao::CompareText(names.back(), rows.KeyName()) == 0) format.keyColumn = i - 1;
    }
    // Header line: the prediction name first, then each field name after the delimiter, e.g. P,A,B
    // for fields A and B with commas. A name with no byte for a character ends the pass before any
    // row is read.
    if (!AppendText(head, com::ToU16(CMarkedRows::PredictionName(names)), utf8)) return Written::NeedsUtf8;
    for (const std::string& name : names) {
        if (!format.noDelimiter) head += format.delimiter;
        if (!AppendText(head, com::ToU16(name), utf8)) return Written::NeedsUtf8;
    }
    head += "\r\n";

    // Rows come a block at a time, straight from the cursor into one array;
    // the writer turns one block into text while the next is read.
    format.width = names.size() + 1;
    {
        // The writer owns the header and the file for this scope. Add returning false stops the
        // reading early, and Finish returning false is taken as text that could not be encoded.
        CTextRowWriter writer(file, rows, format, std::move(head));
        for (;;) {
            com::Variant block = rs->GetRows(kBlockRows);
            // A result without an array ends the loop.
            if (!(block.vt & VT_ARRAY) || !block.parray) break;
            if (!writer.Add(std::move(block))) break;
        }
        // Returning here skips Commit, and the caller's UTF-8 pass starts over with a new
        // CSafeFile.
        if (!writer.Finish()) return Written::NeedsUtf8;
    }
    rs->Close();
    return file.Commit() ? Written::Done : Written::Refused;
}

}  // namespace

// An empty FileName matches nothing. Otherwise the path is compared with the project file, then
// with the linked file of the first table named LinkDataSource in any letter case. A project
// without that table protects only its own file.
bool IsProjectData(CProject& project, const std::string& path) {
    const std::string projectFile = project.FileName();
    if (projectFile.empty()) return false;
    if (MFileUtils::IsFileOrSideFile(path, projectFile)) return true;
    DatabasePtr db = project.OpenProject(false);
    if (!db) throw app::RuntimeError(3024, "The project cannot be opened");
    dao::TableDefs& defs = db->TableDefs();
    for (int i = 0; i < defs.Count(); ++i) {
        const dao::TableDef def = defs[i];
        if (dao::CompareText(def.Name(), "LinkDataSource") == 0)
            return MFileUtils::IsFileOrSideFile(path, def.LinkedFile());
    }
    return false;  // no data source linked yet
}

// A null project allows every path without a box. refused starts true so that an exception from
// IsProjectData also refuses, with a text naming the path and the error instead of the protected
// text.
bool MayWrite(CProject* project, const std::string& path, const QString& title) {
    if (!project) return true;
    QString text = kProtectedText;
    bool refused = true;
    try {
        refused = IsProjectData(*project, path);
    } catch (...) {
        // Not knowing is no licence to write.
        text = QStringLiteral("Cannot check whether ") + QString::fromStdString(path) +
               QStringLiteral(" is the project's data (") + QString::fromStdString(app::CurrentError().description) +
               QStringLiteral("), so it is not written.");
    }
    if (refused) ui::MsgBox(text, ui::Buttons::OK, ui::Icon::Exclamation, title);
    return !refused;
}

// The lambda keeps the raw project pointer, so the project must outlive the returned check; title
// is copied in.
std::function<bool(const std::string&)> WriteCheck(CProject* project, const QString& title) {
    return [project, title](const std::string& path) { return MayWrite(project, path, title); };
}

// Windows-1252 reserves one byte per UTF-16 unit up front. ASCII passes as is and other characters
// go through Cp1252FromUnicode. On the first character without a byte, out is cut back to its old
// size, so a failed call leaves it unchanged. The UTF-8 branch never fails.
bool AppendText(std::string& out, std::u16string_view text, bool utf8) {
    if (!utf8) {
        const size_t start = out.size();
        out.resize(start + text.size());
        char* p = out.data() + start;
        for (char16_t c : text) {
            const int b = c < 0x80 ? int(c) : MUtilities::Cp1252FromUnicode(c);
            if (b < 0) {
                out.resize(start);
                return false;
            }
            *p++ = char(b);
        }
        return true;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A high surrogate followed by a low one becomes one code point, e.g. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F 98 80.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        // One to four bytes by range, e.g. U+00E9 (below 0x800) becomes C3 A9.
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return true;
}

bool ExportMarkedRS(const ExportContext& ctx, const QString& fileName, int16_t scope) {
    return base::ShowErrors("MTessary::ExportMarkedRS", [&] {
        // Windows-1252 unless a value holds a character it cannot carry: then the
        // whole file again as UTF-8, rather than losing the character.
        Written written = WriteText(ctx, fileName, scope, false);
        if (written == Written::NeedsUtf8) written = WriteText(ctx, fileName, scope, true);
        // A UTF-8 pass still reporting NeedsUtf8 is raised so ShowErrors shows a box; Refused only
        // returns false.
        if (written == Written::NeedsUtf8) app::RaiseError(5);
        return written == Written::Done;
    });
}

// The loop reopens the save dialog after a refused name or a No to overwriting. Scope -1 first
// checks that the browse grid has rows; scope 0 does not.
void Export(const ExportContext& ctx, int16_t scope) {
    base::ShowErrors("MTessary::Export", [&] {
        for (;;) {
            if (scope == -1 && !HasRows(ctx)) {
                app::Globals().Get<app::IStatusText>().StatusText(QStringLiteral("No records to export."));
                return;
            }
            base::CCommonDialog dialog;
            // The filter order fixes the indices: 1 is text, 2 (kDatabaseType) the database.
            dialog.Filter = QStringLiteral("Text (*.txt)|*.txt|MS Access (*.mdb)|*.mdb");
            dialog.DefaultExt = QStringLiteral("*.txt");
            dialog.InitDir = ctx.StartFolder();
            dialog.DialogTitle = QStringLiteral("Export Marked Rows");
            dialog.flags = dialog.flags + kHideReadOnly;
            dialog.FileName = QString::fromStdString(MFileUtils::GetFileBase(ctx.project->FileName())) +
                              QStringLiteral(".txt");
            dialog.hWnd = ctx.owner;
            dialog.ShowSave();
            if (dialog.UserCancel()) return;
            QCoreApplication::processEvents();

            const QString path = dialog.FileName;
            const std::string file = path.toStdString();
            // A refused name has already shown its box; continue asks for another.
            if (!MayWrite(ctx.project.get(), file, kMarkedTitle)) continue;
            file::RefuseNotAFile(file);  // before any question about it
            // The file type chosen decides, whatever the name: a database chosen
            // as one gets its table, and is never replaced by text.
            if (dialog.FilterIndex == kDatabaseType) {
                MDBExportMarked(ctx, path, scope);
                return;
            }
            // Only text targets are asked about overwriting, since the database branch above adds
            // a table instead.
            if (MFileUtils::FileExists(file)) {
                const ui::Answer answer = ui::MsgBox(
                    QString::fromStdString(MFileUtils::GetFileName(file)) + QStringLiteral(" exists.  Overwrite?"),
                    ui::Buttons::YesNo, ui::Icon::Exclamation, QStringLiteral(" Warning"));
                if (answer != ui::Answer::Yes) continue;
            }
            ExportMarkedRS(ctx, path, scope);
            return;
        }
    });
}

// Asks once: a refusal or a No ends the command instead of reopening the dialog.
void Export2CSV(const ExportContext& ctx) {
    base::ShowErrors("MTessary::Export2CSV", [&] {
        base::CCommonDialog dialog;
        dialog.InitDir = ctx.StartFolder();
        dialog.Filter = QStringLiteral("Visio Text (*.csv)|*.csv");
        dialog.DialogTitle = QStringLiteral("Export To Visio");
        dialog.DefaultExt = QStringLiteral("*.csv");
        dialog.flags = dialog.flags + kHideReadOnly;
        dialog.FileName = QStringLiteral("*.csv");
        dialog.hWnd = ctx.owner;
        dialog.ShowSave();
        if (dialog.UserCancel()) return;

        const QString path = dialog.FileName;
        const QString title = QStringLiteral("Export To Visio");
        if (!MayWrite(ctx.project.get(), path.toStdString(), title)) return;
        file::RefuseNotAFile(path.toStdString());
        if (MFileUtils::FileExists(path.toStdString()) &&
            ui::MsgBox(path + QStringLiteral(" exists.  Overwrite?"), ui::Buttons::YesNo, ui::Icon::Exclamation) !=
                ui::Answer::Yes)
            return;
        // The old file stays until the new one is complete: the writer replaces it whole,
        // after the same check again.
        if (!ctx.trx) app::RaiseError(91);
        // ctx.trx points at the slot holding the tree driver. One made here stays in that slot, so
        // later calls reuse its loaded tree.
        std::shared_ptr<CTRX>& trx = *ctx.trx;
        if (!trx) {
            trx = std::make_shared<CTRX>();
            trx->Initialize(ctx.dataDef, ctx.project.get());
            app::Globals().Get<app::IStatusText>().StatusText(QStringLiteral("Loading the current tree..."));
            trx->LoadTree(ctx.project.get());
        }
        // A driver whose tree did not load only sets the status text.
        if (!trx->HasTree()) {
            app::Globals().Get<app::IStatusText>().StatusText(QStringLiteral("No current tree to export."));
            return;
        }
        app::Globals().Get<app::IStatusText>().StatusText(QStringLiteral("Exporting the current tree..."));
        // A failed write has shown its own box; it is not reported as complete.
        const bool written = trx->Export2CSV(path.toStdString(), WriteCheck(ctx.project.get(), title));
        // A failed write clears the status text rather than leaving the progress message.
        app::Globals().Get<app::IStatusText>().StatusText(written ? QStringLiteral("Export Complete.") : QString());
    });
}

}  // namespace MExport
