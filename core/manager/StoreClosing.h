#pragma once
// The end of a run's use of its store: every saved change is checkpointed
// into the main file and the accessor lets the store go, which closes it
// once no context holds it any more. Unsaved changes are not saved here.
// Called on every ordinary exit of the program and at the end of a test run.
class DataAccessor;

// Answers whether the main file now holds every saved change. Only an
// accessor that opened its store closes it; a null accessor, or one without
// a store, has nothing to close.
bool closeStoreOfAccessor(DataAccessor* accessor);

// The same for the shared facade's accessor, if the facade exists; never
// creates the facade (and so never opens a store) only to close it.
bool closeSharedStore();
