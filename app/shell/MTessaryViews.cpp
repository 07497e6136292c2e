// The rule tree in the right pane: showing it as rule text or flow chart,
// colouring it, and the zoom commands.
#include "MTessary.h"

#include "AppErrors.h"
#include "AppGlobals.h"
#include "CHourglass.h"
#include "CStepStatus.h"
#include "CTRX.h"
#include "FMain.h"
#include "IPrunePanel.h"
#include "IReportPanel.h"
#include "ITreeGraphPanel.h"
#include "MMenu.h"
#include "MTessaryGlobals.h"
#include "UAppFrame.h"

#include <cmath>
#include <cstdlib>

namespace MTessary {

namespace {

// What the tree driver fills; none when the shell runs over its tests' stand-ins.
ITreeDisplayTarget* DisplayTarget() {
    base::ITreeGraphPanel* panel = Main().Panels().treeGraph;
    return panel ? panel->DisplayTarget() : nullptr;
}

// The tree driver with a tree, or none.
CTRX* TreeDriver() {
    CTRX* trx = Globals().gTRX.get();
    return trx && trx->HasTree() ? trx : nullptr;
}

}  // namespace

// Returns true at once when a tree driver already exists, without reloading it. Otherwise it makes
// one with NewTRX and loads the project's tree under a status step. It returns false only when
// NewTRX fails. ShowTree ignores this result and checks TreeDriver instead.
bool LoadCurrentTree() {
    if (Globals().gTRX) return true;
    if (!NewTRX()) return false;
    CStepStatus step(QStringLiteral("Loading the current tree..."));
    Globals().gTRX->LoadTree(Globals().gProject.get());
    return true;
}

void DisplayTree() {
    CTRX* trx = TreeDriver();
    ITreeDisplayTarget* target = DisplayTarget();
    if (trx && target) trx->Display(*target);
}

void ColourTree(int16_t mode, int16_t contrast) {
    CTRX* trx = TreeDriver();
    ITreeDisplayTarget* target = DisplayTarget();
    if (trx && target) trx->SetContrast(*target, mode, contrast);
}

void ShowTree(int32_t mode) {
    LoadCurrentTree();
    CTRX* trx = TreeDriver();
    if (!trx) return;
    // Any nonzero mode is stored as 1 (flow chart); only 0 is rule text.
    Globals().gTreeMode = mode == 0 ? 0 : 1;
    if (mode == 0) {
        CheckViewTool(QStringLiteral("mnuViewTree"));
        MMenu::StatusText(QStringLiteral("Displaying Tree View..."));
    } else {
        CheckViewTool(QStringLiteral("mnuViewFlow"));
        MMenu::StatusText(QStringLiteral("Displaying Flow Chart View..."));
    }
    const PanelSet& p = Main().Panels();
    if (p.treeGraph) p.treeGraph->SetTreeType(Globals().gTreeMode);
    DisplayTree();
    // Colouring is applied only in the flow chart, with the report panel's colour mode and
    // contrast.
    if (Globals().gTreeMode == 1 && p.report) ColourTree(p.report->ColorItems(), p.report->Contrast());
    if (p.report) {
        // The confidence is rounded to the nearest whole number and narrowed to 16 bits. The local
        // values are reset to -1.
        p.report->SetTotalValues(trx->Items(), int16_t(std::nearbyint(trx->SingleNormalConfidence(0))));
        p.report->SetLocalValues(-1, -1);
    }
    ShowPanel(QStringLiteral("TreeGraph"));
    Main().Frame()->SetCaptionRight(QStringLiteral("Rule Tree   ( ") + QString::number(trx->Nodes()) +
                                    QStringLiteral(" Nodes )"));
}

// Returns the zoom percent at which a chart span fits the width. Up to 100 it is rounded to the
// nearest ten, halves up. Example: width 573, span 1000 gives z = 57.3, so n = 57 and 50 + 10 =
// 60. Example: z = 7.4 returns 7, because under 10 it is rounded to a whole number. A span of 0, a
// negative span or NaN gives 100.
int16_t FitValue(double widthPixels, double span) {
    // Items all at one place (a single node, or no chart at all) fit at full size.
    if (!(span > 0)) return 100;
    const float z = float(widthPixels / span * 100.0);
    if (z < 10) return int16_t(std::abs(std::nearbyint(z)));
    if (z >= 100) return 100;
    const int n = int(std::nearbyint(z));
    return int16_t(10 * (n / 10) + (n % 10 >= 5 ? 10 : 0));
}

// Gives the next zoom step. Values above 800 become 800 and negative values become 0, whichever
// the direction. Zooming in steps by 1 up to 10, by tens to 100, by 25 to 200, then by hundreds:
// 45→50, 110→125, 250→300, 0→10. Zooming out goes to the step strictly below: 100→90, 200→175,
// 300→200. At 1 or below it returns -1, which means no smaller step.
int16_t ZoomValue(int16_t z, bool zoomOut) {
    if (z > 800) return 800;
    if (z < 0) return 0;
    if (!zoomOut) {
        if (z >= 1 && z <= 9) return int16_t(z + 1);
        if (z < 100) return int16_t(z / 10 * 10 + 10);
        if (z < 200) return int16_t(z / 25 * 25 + 25);
        return int16_t(z / 100 * 100 + 100);
    }
    if (z <= 1) return -1;
    if (z <= 10) return int16_t(z - 1);
    if (z <= 100) return int16_t((z - 1) / 10 * 10);
    if (z <= 200) return int16_t((z - 1) / 25 * 25);
    return int16_t((z - 1) / 100 * 100);
}

int16_t FitZoom() {
    base::ITreeGraphPanel* graph = Main().Panels().treeGraph;
    if (!graph) return 100;
    double minX = 0, maxX = 0;
    // minX and maxX are filled by the call but not used here; only the returned span is rounded
    // and used.
    const double span = std::nearbyint(graph->GetXExtremes(minX, maxX));
    return FitValue(graph->width(), span);
}

// The hourglass is set before the graph check, so it shows even when there is no graph.
void ZoomTree(bool zoomOut) {
    CHourglass busy;
    busy.SetValue(true);
    base::ITreeGraphPanel* graph = Main().Panels().treeGraph;
    if (!graph) return;
    // In rule text mode the zoom command also collapses (zoom out) or expands (zoom in) the tree.
    if (Globals().gTreeMode == 0) {
        if (zoomOut) graph->Collapse();
        else graph->Expand();
    }
    int16_t z = graph->Zoom();
    // A zoom of 0 is replaced by the fit-to-width value, so the step is taken from the fitted
    // size.
    if (z == 0) z = FitZoom();
    const int16_t next = ZoomValue(z, zoomOut);
    // A negative step (already at 1 or below) leaves the zoom unchanged.
    if (next >= 0) graph->SetZoom(next);
}

// Redraws the tree and colours it. When "Prune" is the active left panel, the prune panel's
// settings are used; otherwise the report panel's. Mode 2 and contrast 50 are used when neither
// panel exists. Unlike ShowTree, it colours in either tree mode.
void NormalZoom() {
    if (!TreeDriver()) return;
    FMain& main = Main();
    const PanelSet& p = main.Panels();
    int16_t mode = 2, contrast = 50;
    if (main.Frame()->GetActiveKeyLeft() == QLatin1String("Prune") && p.prune) {
        mode = p.prune->ColorItems();
        contrast = p.prune->Contrast();
    } else if (p.report) {
        mode = p.report->ColorItems();
        contrast = p.report->Contrast();
    }
    DisplayTree();
    ColourTree(mode, contrast);
}

}  // namespace MTessary
