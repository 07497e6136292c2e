/*
 * Constructs the abstract row-range step panel on UPanel; destructor defaulted.
 */
#include "ISetLimitsPanel.h"

namespace base {

ISetLimitsPanel::ISetLimitsPanel(QWidget* parent) : UPanel(parent) {}
ISetLimitsPanel::~ISetLimitsPanel() = default;

}  // namespace base
