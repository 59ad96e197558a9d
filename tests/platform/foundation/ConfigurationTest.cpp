/*
 * Checks which source wins when a setting is looked up: a value set from code beats the user's
 * file, and that file beats the shipped ones. The steps share the process-wide configuration and
 * one file on disk, so their order matters and the end restores both.
 */
#include "platform/foundation/Configuration.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

TEST(Configuration, LayersFromCodeUserFileAndShippedFiles)
{
    const QString key = QStringLiteral("LockTimeoutPassphrase");
    platform::reloadConfiguration();
    const auto shipped = platform::configurationValue(key);
    ASSERT_TRUE(shipped.has_value());
    EXPECT_EQ(shipped->size(), 22);
    EXPECT_FALSE(platform::configurationValue(QStringLiteral("NoSuchSetting")).has_value());

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Tallora");
    QDir().mkpath(folder);
    QFile f(folder + QStringLiteral("/configuration.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"LockTimeoutPassphrase": "fromTheUserFile", "Other": 5})");
    f.close();
    // Files are read once until reloaded.
    EXPECT_EQ(platform::configurationValue(key), shipped);
    platform::reloadConfiguration();
    EXPECT_EQ(platform::configurationValue(key).value_or(QString()), QStringLiteral("fromTheUserFile"));
    EXPECT_FALSE(platform::configurationValue(QStringLiteral("Other")).has_value());  // not a text

    platform::setConfigurationValue(key, QStringLiteral("fromCode"));
    EXPECT_EQ(platform::configurationValue(key).value_or(QString()), QStringLiteral("fromCode"));
    // Withdraws the value set from code; left in place, it would hide the shipped value that the
    // last step expects.
    platform::setConfigurationValue(key, std::nullopt);

    // A damaged user file is skipped; the shipped value is used again.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{ damaged");
    f.close();
    platform::reloadConfiguration();
    EXPECT_EQ(platform::configurationValue(key), shipped);
    // Removing the file and reloading keeps this test's settings away from tests that run later in
    // the same process.
    QFile::remove(f.fileName());
    platform::reloadConfiguration();
}
