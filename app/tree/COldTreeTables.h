// The older way of storing the tree: table TreeNodes (one row per node, the
// eight node values) and table TreeLinks (one row per node, one 32-bit column
// L0, L1 ... per branch slot). Written only on request; nothing reads it.
#pragma once

#include "CTreeModel.h"
#include "MdbUtils.h"

class COldTreeTables {
public:
    // Drops and re-creates both tables and writes every node.
    static void Save(const DatabasePtr& db, const CTreeModel& tree);
};
