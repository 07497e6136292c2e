/*
 * Writes a tree model into two tables, dropping any earlier copies first. The node table gets one
 * row per node with its values. The link table gets one row per node with one LONG column per
 * child slot, named L0 to L(Slots−1). All rows are added inside one transaction that is committed
 * only after the last node.
 */
#include "COldTreeTables.h"

#include "COwnTable.h"

void COldTreeTables::Save(const DatabasePtr& db, const CTreeModel& tree) {
    const COwnTable& nodeTable = COwnTable::TreeNodes();
    const COwnTable& linkTable = COwnTable::TreeLinks();
    for (const COwnTable* table : {&nodeTable, &linkTable})
        if (MdbUtils::TableExists(db, table->Name()))
            db->Execute("DROP TABLE " + MdbUtils::BracketName(table->Name()) + ";");
    db->Execute(nodeTable.CreateSql());
    // slotNames outlives slots, whose columns keep the c_str pointers of these names.
    std::vector<std::string> slotNames;
    for (int b = 0; b < tree.Slots(); ++b) slotNames.push_back("L" + std::to_string(b));
    std::vector<COwnTable::Column> slots;
    for (const std::string& name : slotNames) slots.push_back({name.c_str(), "LONG"});
    db->Execute(linkTable.CreateSql({}, slots));
    // The table definitions are refreshed so the recordsets below open the tables just made.
    db->TableDefs().Refresh();

    // The node values by position, in the order of the description.
    dao::Transaction written(*db);
    RecordsetPtr nodes = db->OpenRecordset(nodeTable.Name(), dao::RecordsetType::Dynaset);
    RecordsetPtr kids = db->OpenRecordset(linkTable.Name(), dao::RecordsetType::Dynaset);
    for (int32_t n = 0; n < tree.Nodes(); ++n) {
        const TRXNode& t = tree.Node(n);
        nodes->AddNew();
        // Field 0 is the node number n in both tables, which joins a node row to its link row.
        nodes->Fields(0).SetValue(com::Variant::I4(n));
        nodes->Fields(1).SetValue(com::Variant::I2(t.NodeType));
        nodes->Fields(2).SetValue(com::Variant::I2(t.Forks));
        nodes->Fields(3).SetValue(com::Variant::I2(t.FieldNum));
        nodes->Fields(4).SetValue(com::Variant::R4(t.Cut));
        nodes->Fields(5).SetValue(com::Variant::I2(t.DisClass));
        nodes->Fields(6).SetValue(com::Variant::I2(t.Class));
        nodes->Fields(7).SetValue(com::Variant::R4(t.Items));
        nodes->Fields(8).SetValue(com::Variant::R4(t.Errors));
        nodes->Update();
        kids->AddNew();
        kids->Fields(0).SetValue(com::Variant::I4(n));
        // Link columns start at 1 after the node number. Example: with 3 slots, fields 1..3 hold
        // Child(n, 0..2).
        for (int b = 0; b < tree.Slots(); ++b) kids->Fields(b + 1).SetValue(com::Variant::I4(tree.Child(n, b)));
        kids->Update();
    }
    nodes->Close();
    kids->Close();
    written.Commit();
}
