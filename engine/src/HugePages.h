// Large random-access tables on huge pages where the system gives them on request.
#pragma once

#include <cstddef>

namespace trx {

// Asks for huge pages under the whole 2 MB pages of [p, p + bytes), before they are
// first written. The growth and the pruning look rows up by number all over tables of
// tens of megabytes: with 4 KB pages most such lookups also missed the address cache,
// and more so the larger the table, so that the time grew faster than the rows.
void AdviseHugePages(void* p, size_t bytes);

}  // namespace trx
