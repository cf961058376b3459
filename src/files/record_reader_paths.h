// ReadStringItem and ReadIntegerItem take a fast path for items that lie
// wholly in the current block. It must give exactly what the general
// byte-by-byte collection gives; this switch lets tests and the fuzzer
// compare the two.
#ifndef JUMB_FILES_RECORD_READER_PATHS_H_
#define JUMB_FILES_RECORD_READER_PATHS_H_

namespace jumb {

// On by default.
void UseFastItemPaths(bool on);

}  // namespace jumb

#endif  // JUMB_FILES_RECORD_READER_PATHS_H_
