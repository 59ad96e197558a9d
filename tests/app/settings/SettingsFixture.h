#pragma once
// The settings screens over a real facade on fresh folders, and a small zip
// writer that makes the crafted archives a user could be handed (absolute
// names, names that climb out, links, no book).
#include "core/foundation/FSHelper.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        facade = testsupport::startSharedFacade(QStringLiteral("settings-") +
                                                QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        ASSERT_NE(facade->getUser(), nullptr);
    }
    void TearDown() override
    {
        testsupport::spinFor(5ms);
        testsupport::stopSharedFacade();
    }
    std::shared_ptr<AppSettings> settings() { return facade->getUser()->appSettings(); }

    TalloraManager* facade = nullptr;
};

// A zip file written byte by byte (stored entries), so that a test can put
// into it what no well-behaved zip program would.
struct CraftedEntry {
    QByteArray name;
    QByteArray data;
    unsigned mode = 0100644;  // unix mode: 0100000 file, 040000 folder, 0120000 link
};

inline quint32 crc32Of(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline bool writeCraftedZip(const QString& path, const std::vector<CraftedEntry>& entries)
{
    QByteArray out, central;
    auto le16 = [](QByteArray& b, quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    auto le32 = [&](QByteArray& b, quint32 v) { le16(b, quint16(v & 0xffff)); le16(b, quint16(v >> 16)); };
    for (const CraftedEntry& e : entries) {
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32Of(e.data);
        le32(out, 0x04034b50); le16(out, 10); le16(out, 0); le16(out, 0); le16(out, 0); le16(out, 0x21);
        le32(out, crc); le32(out, quint32(e.data.size())); le32(out, quint32(e.data.size()));
        le16(out, quint16(e.name.size())); le16(out, 0);
        out.append(e.name).append(e.data);
        le32(central, 0x02014b50); le16(central, 0x031e); le16(central, 10); le16(central, 0); le16(central, 0);
        le16(central, 0); le16(central, 0x21); le32(central, crc); le32(central, quint32(e.data.size()));
        le32(central, quint32(e.data.size())); le16(central, quint16(e.name.size())); le16(central, 0); le16(central, 0);
        le16(central, 0); le16(central, 0); le32(central, quint32(e.mode) << 16); le32(central, offset);
        central.append(e.name);
    }
    const quint32 cdOffset = quint32(out.size());
    out.append(central);
    le32(out, 0x06054b50); le16(out, 0); le16(out, 0); le16(out, quint16(entries.size())); le16(out, quint16(entries.size()));
    le32(out, quint32(central.size())); le32(out, cdOffset); le16(out, 0);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
}
