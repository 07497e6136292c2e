/*
 * Out-of-line constructor and defaulted destructor for the common panel base.
 */
#include "UPanel.h"

namespace base {

UPanel::UPanel(QWidget* parent) : QWidget(parent) {}
UPanel::~UPanel() = default;

}  // namespace base
