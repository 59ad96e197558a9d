#pragma once
// What the receipts queue does with a receipt file (stored in the queue file).
#include <QtGlobal>

enum class ReceiptSyncOperation : quint32 {
    Upload = 1,    // send the file unless the storage has one of that name
    Download = 2,  // fetch the file of that name into the images folder unless it is there
    Delete = 3,    // delete the file of that name at the storage
};
