// The add-words dialogue (menu choice A).
#ifndef JUMB_OPS_ADD_WORDS_H_
#define JUMB_OPS_ADD_WORDS_H_

namespace jumb {

// ClearScreen, the database box with the current count at row 6, column 62.
void ShowDatabaseBox();
// The whole dialogue; saves the table to JUMBLIX.DAT and returns.
void RunAddWords();

}  // namespace jumb

#endif  // JUMB_OPS_ADD_WORDS_H_
