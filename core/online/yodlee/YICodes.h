#pragma once
// Codes the first aggregator's proxy answers with, as this client compares
// them.
#include "core/foundation/StoredCode.h"

#include <QtGlobal>

// The answer of a refresh start.
enum class YIRefreshStatus : qint64 {
    // The refresh runs: wait for its end.
    Started = 2,
    // It runs and may stop for multi-factor answers.
    StartedWithMFA = 4,
    // Refused: the last refresh is too recent.
    TooSoon = 6,
    // It waits for multi-factor answers before it goes on.
    AwaitingMFA = 8,
};
TALLORA_STORED_CODE(YIRefreshStatus);

// `errorCode` of a multi-factor response.
enum class YIMFAVerdict : qint64 {
    // No verdict yet (the key is missing from the answer).
    Pending = -1,
    // The multi-factor step has passed.
    Passed = 0,
};
TALLORA_STORED_CODE(YIMFAVerdict);

// `userActionRequiredCode` of a refresh info and the error table's codes
// this client acts on.
enum class YIStatusCode : qint64 {
    None = 0,
    // The user name or password is wrong.
    WrongCredentials = 402,
};
TALLORA_STORED_CODE(YIStatusCode);

// `status` the client gives a bank login from its item summary.
enum class YIBankUserStatus : qint64 {
    Active = 0,
    CredentialsRejected = 1,
    Disabled = 2,
};
TALLORA_STORED_CODE(YIBankUserStatus);

// The `transactionBaseTypeId` of a debit.
enum class YITransactionBaseType : qint64 {
    Debit = 2,
};
TALLORA_STORED_CODE(YITransactionBaseType);

// A transaction's `statusId`: booked, or still pending at the bank.
enum class YITransactionStatus : qint64 {
    Posted = 1,
    Pending = 2,
};
TALLORA_STORED_CODE(YITransactionStatus);

// The online core's container types, one bit each.
enum class YIContainerType : qint32 {
    Unknown = 0,
    Bank = 1,
    Credits = 2,
    Stocks = 4,
    Mortgage = 8,
    BillPayment = 16,
    Utilities = 32,
    Miles = 64,
    Insurance = 128,
    Telephone = 256,
    Bills = 512,
    News = 1024,
    Orders = 2048,
    Mail = 4096,
    Isp = 8192,
    CableSatellite = 16384,
    Prepay = 32768,
    Minutes = 65536,
    Charities = 131072,
    RealEstate = 262144,
    OtherLiabilities = 524288,
    OtherAssets = 1048576,
};
TALLORA_STORED_CODE(YIContainerType);
