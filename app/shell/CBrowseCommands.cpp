/*
 * Implements the browse commands. Each one gathers the program's single instances from
 * app::Globals and the main window and passes them to the export, print or browse-view module.
 * Each export builds a fresh ExportContext, so the project and connection current at the time of
 * the call are the ones used.
 */
#include "CBrowseCommands.h"

#include "AppGlobals.h"
#include "CTRX.h"
#include "ExportContext.h"
#include "FMain.h"
#include "ITreeGraphPanel.h"
#include "MBrowseViews.h"
#include "MExport.h"
#include "MPrint.h"
#include "MTessary.h"

namespace {

ExportContext Context() {
    auto& g = app::Globals();
    ExportContext ctx;
    ctx.project = g.gProject;
    ctx.dataDef = g.gDataDef;
    ctx.sqlMachine = g.gSqlMachine;
    ctx.regSettings = g.gRegSettings;
    ctx.trx = &g.gTRX;
    ctx.grid = MTessary::GridPanel();
    ctx.owner = MTessary::MainWindow();
    return ctx;
}

}  // namespace

void CBrowseCommands::Export(int16_t scope) { MExport::Export(Context(), scope); }

void CBrowseCommands::Export2CSV() { MExport::Export2CSV(Context()); }

// Prints only when the main window, its tree panel's chart control and a tree result all exist; if
// any one is missing, the command does nothing.
void CBrowseCommands::PrintTiled() {
    FMain* main = MTessary::MainWindow();
    base::ITreeGraphPanel* tree = main ? main->Panels().treeGraph : nullptr;
    IDispatch* chart = tree ? tree->GraphControl() : nullptr;
    const auto& trx = app::Globals().gTRX;
    // Without the chart there is nothing to print.
    if (!chart || !trx || !trx->HasTree()) return;
    MPrint::PrintTiled(chart, trx->LeafCount(), main, app::Globals().gProject.get());
}

std::shared_ptr<base::IDataBrowse> CBrowseCommands::NewBrowseView(int16_t browseType) {
    const auto& g = app::Globals();
    return MBrowseViews::NewBrowseView(browseType, g.gDataDef, g.gProject);
}
