#pragma once
// A certificate authority of a test's own and a server certificate signed
// by it, made at test time by the openssl command in a folder of their own
// (removed with the object): the key of the authority never leaves the
// test, and no certificate is kept in the source tree. The server
// certificate names 127.0.0.1, ::1 and localhost; keys are P-256, both
// certificates valid for 30 days from now.
//
//   TestCertificates certificates;
//   QVERIFY2(certificates.make(&error), qPrintable(error));
//   peer.listen(certificates);                // an HTTPS server with it
//   client trusts certificates.caFile()       // as a setting, or
//   certificates.trustInThisProcess();        // Qt's default configuration
//
// Two objects are two authorities that do not trust each other.

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

class TestCertificates
{
public:
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates &) = delete;
    TestCertificates &operator=(const TestCertificates &) = delete;

    // Whether the openssl command is installed.
    static bool available();
    // Makes the authority and the server certificate; false with the
    // reason in *error.
    bool make(QString *error);
    bool isValid() const { return !m_certificate.isNull() && !m_key.isNull(); }

    // PEM files: the authority's certificate, the server's certificate and
    // its private key.
    QString caFile() const;
    QString certificateFile() const;
    QString keyFile() const;

    QSslCertificate caCertificate() const { return m_ca; }
    QSslCertificate certificate() const { return m_certificate; }
    QSslKey key() const { return m_key; }

    // Adds the authority to Qt's default TLS configuration of this process
    // (which the system's authorities stay in) until the object goes.
    void trustInThisProcess();

private:
    bool openssl(const QStringList &arguments, QString *error);
    QString file(const QString &name) const;

    QTemporaryDir m_dir;
    QSslCertificate m_ca;
    QSslCertificate m_certificate;
    QSslKey m_key;
    bool m_trusted = false;
    QSslConfiguration m_previous;
};
