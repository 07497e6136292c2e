// The all-rows view: the mark, the output field as stored, then the data
// fields; before an output field is chosen, the mark and the data fields.
#pragma once

#include "CBrowseView.h"

class CBrowseAll : public CBrowseView {
public:
    CBrowseAll();
    void Initialize(std::shared_ptr<CDataDef> dataDef) { mDataDef = std::move(dataDef); }

protected:
    Layout LayoutFor(const std::string& outputName) const override;

private:
    static const Layout kWithOutput, kFieldsOnly;
};
