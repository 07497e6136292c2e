/*
 * Constructs the abstract report step panel on UPanel; destructor defaulted.
 */
#include "IReportPanel.h"

namespace base {

IReportPanel::IReportPanel(QWidget* parent) : UPanel(parent) {}
IReportPanel::~IReportPanel() = default;

}  // namespace base
