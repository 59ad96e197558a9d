#pragma once
// The pages of the program's heap. A change of tens of thousands of
// transactions makes hundreds of megabytes of objects and records, and each
// first touch of a small page is a fault of its own: where the system leaves
// large pages to the program's advice, such a change asks for them.

namespace platform::heap {

// Asks for large pages for the heap grown since the last call, and has the
// heap grow a large step at a time from the first call on, so that the
// pages a change is about to touch are in a part already advised. Cheap
// when the heap has not grown; does nothing where the system has no such
// advice. Owning thread of the change, between its steps.
void preferLargePages();

} // namespace platform::heap
