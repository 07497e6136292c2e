/*
 * Constructs the abstract data-grid panel on UPanel; destructor defaulted.
 */
#include "IGridPanel.h"

namespace base {

IGridPanel::IGridPanel(QWidget* parent) : UPanel(parent) {}
IGridPanel::~IGridPanel() = default;

}  // namespace base
