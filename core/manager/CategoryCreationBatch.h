#pragma once
// A run of category creations with nothing else changing the categories
// meanwhile (an import making the file's categories). While one lives on a
// thread, the facade's category operations there take the user's top-level
// categories from a list kept for the run instead of walking every category
// of the user for them, several times a creation: made one after another,
// top-level categories cost the square of their number. The list answers what
// the walk answers, in the set's order: it takes each category the facade
// creates (TalloraManager::createCategoryForUser), and it is read again
// whenever the user's set of categories changed otherwise, or for another
// user. Batches may nest; the outermost one ends the list.
class CategoryCreationBatch {
public:
    CategoryCreationBatch();
    ~CategoryCreationBatch();
    CategoryCreationBatch(const CategoryCreationBatch&) = delete;
    CategoryCreationBatch& operator=(const CategoryCreationBatch&) = delete;
};
