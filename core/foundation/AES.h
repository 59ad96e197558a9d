#pragma once
// The AES routine of the library and its wrappers on bytes and text.
//
// Always AES-128: the key is the first 16 bytes of the key data, padded with
// zero bytes when shorter; the initial vector is the first 16 bytes of the
// given one, or 16 zero bytes. Every wrapper uses CBC mode, the zero vector
// and PKCS#7 padding, so enciphering n bytes gives 16 * (n / 16 + 1) bytes.
// Data stored by earlier versions depends on exactly this.
//
// Stateless and thread-safe.
#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>
#include <string>

// Raised by cipher() for the failures that callers tell apart; name and
// reason are fixed texts.
class CipherException : public std::exception {
public:
    CipherException(QString name, QString reason)
        : m_name(std::move(name)), m_reason(std::move(reason)), m_what(m_name.toStdString() + ": " + m_reason.toStdString()) {}
    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_name;
    QString m_reason;
    std::string m_what;
};

enum CipherOperation { kCipherEncrypt = 0, kCipherDecrypt = 1 };
enum CipherOptions { kCipherOptionPKCS7Padding = 1, kCipherOptionECBMode = 2 };

// operation 0 enciphers, 1 deciphers; options are CipherOptions bits.
// Answers the output bytes; raises CipherException for parameter, buffer,
// memory, alignment, decoding and not-implemented failures; answers nothing
// for any other failure.
std::optional<QByteArray> cipher(const QByteArray& key, const QByteArray& input, const std::optional<QByteArray>& iv,
                                 int operation, int options);

// The byte-data wrappers (the receiver is the input).
struct AES {
    static std::optional<QByteArray> encrypt(const QByteArray& data, const QByteArray& key);
    static std::optional<QByteArray> decrypt(const QByteArray& data, const QByteArray& key);
    static std::optional<QByteArray> encryptWithString(const QByteArray& data, const QString& key);
    static std::optional<QByteArray> decryptWithString(const QByteArray& data, const QString& key);
    static std::optional<QByteArray> encryptWithInitial(const QByteArray& data, const QByteArray& key,
                                                        const std::optional<QByteArray>& iv, int options);
    static std::optional<QByteArray> decryptWithInitial(const QByteArray& data, const QByteArray& key,
                                                        const std::optional<QByteArray>& iv, int options);

    // The text wrapper: the text's UTF-8 bytes enciphered with the key text's
    // UTF-8 bytes. Raw cipher bytes; callers needing text use Base64.
    static std::optional<QByteArray> encryptString(const QString& text, const QString& key);
};
