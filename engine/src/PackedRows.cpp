/*
 * Returns a PackedRows to empty, freeing its packed bytes and weight table.
 */
#include "PackedRows.h"

namespace trx {

void PackedRows::Clear() {
    data_.reset();
    // Swapped rather than cleared, since Bytes() counts the table's capacity.
    std::vector<float>().swap(table_);
    bytes_ = n_ = 0;
    perRow_ = false;
}

}  // namespace trx
