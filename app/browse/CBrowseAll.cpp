#include "CBrowseAll.h"

// Fixed columns 0-1, the mark and the output field; the format hook on
// columns 2-3 (the first two data columns, as the grid has always shown them).
const CBrowseView::Layout CBrowseAll::kWithOutput{2, 1, 1, 1, 2, 3, false};
// Before an output field is chosen the mark alone is fixed.
const CBrowseView::Layout CBrowseAll::kFieldsOnly{1, 0, 0, 0, 1, 2, false};

CBrowseAll::CBrowseAll() : CBrowseView(kWithOutput) {}

CBrowseView::Layout CBrowseAll::LayoutFor(const std::string& outputName) const {
    return outputName.empty() ? kFieldsOnly : kWithOutput;
}
