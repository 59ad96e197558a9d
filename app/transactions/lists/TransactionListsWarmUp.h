#pragma once
// What the first rows of a transaction list pay once per process, paid
// beforehand: reading the first picture (Qt looks up its image readers
// then), the fonts of the rows with their common glyphs, and the first date
// and amount texts (the date and number formatters, the currency table).
// Left to the first rows, they held up the turn that shows an account's rows
// for as long as the rows themselves took.
//
// What can go on a worker does (the font database, the pictures); the rest
// goes in loop turns of its own that wait while other steps are queued
// (loop_turns::whenIdle), each a few milliseconds, so that it stands in no
// one's way. A list asks for it when its view loads, long before the user
// picks an account.
namespace transaction_lists {

// Queues the warm-up once per process (later calls do nothing); the main thread only.
void warmUpFirstRowsOnIdleTurns();

// Whether the warm-up has run to its end.
bool firstRowsWarmedUp();

} // namespace transaction_lists
