/*
 * Constructs the abstract table-selection panel on UPanel; destructor defaulted.
 */
#include "ITableSelectPanel.h"

namespace base {

ITableSelectPanel::ITableSelectPanel(QWidget* parent) : UPanel(parent) {}
ITableSelectPanel::~ITableSelectPanel() = default;

}  // namespace base
