// The program's result panels, grid and live-prediction panel.
#include "PanelSet.h"

#include "AppGlobals.h"
#include "CBrowseCommands.h"
#include "CScreenPrint.h"
#include "UGrid.h"
#include "UInteractive.h"
#include "UMatrix.h"
#include "UPrune.h"
#include "UReport.h"
#include "UTreeGraph.h"

void PanelSet::MakeResultPanels(PanelSet& p, QWidget* parent) {
    p.prune = new ::UPrune(parent);
    p.report = new ::UReport(parent);
    p.matrix = new ::UMatrix(parent);
    p.grid = new ::UGrid(parent);
    p.interact = new ::UInteractive(parent);
    // Without its graph control this throws: the window cannot be made.
    p.treeGraph = new ::UTreeGraph(parent);
    p.browseCommands = std::make_shared<CBrowseCommands>();
    p.screenPrint = std::make_shared<CScreenPrint>([] { return app::Globals().gProject.get(); });
}
