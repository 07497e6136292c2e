/*
 * Constructs the abstract tree-graph panel on UPanel; destructor defaulted.
 */
#include "ITreeGraphPanel.h"

namespace base {

ITreeGraphPanel::ITreeGraphPanel(QWidget* parent) : UPanel(parent) {}
ITreeGraphPanel::~ITreeGraphPanel() = default;

}  // namespace base
