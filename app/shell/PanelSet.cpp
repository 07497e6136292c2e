/*
 * Builds the program's panel set: preparation panels first, then result panels, all as children of
 * the given parent, returned by value.
 */
#include "PanelSet.h"

#include "UClassView.h"
#include "UFieldSelect.h"
#include "UFieldView.h"
#include "USetLimits.h"
#include "UTableSelect.h"

void PanelSet::MakePreparationPanels(PanelSet& p, QWidget* parent) {
    p.tableSel = new ::UTableSelect(parent);
    p.fieldSel = new ::UFieldSelect(parent);
    p.setLimits = new ::USetLimits(parent);
    p.classView = new ::UClassView(parent);
    p.fieldView = new ::UFieldView(parent);
}

PanelSet PanelSet::Program(QWidget* parent) {
    PanelSet p;
    MakePreparationPanels(p, parent);
    MakeResultPanels(p, parent);
    return p;
}
