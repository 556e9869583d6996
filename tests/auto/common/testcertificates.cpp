/*
 * Makes a throwaway certificate authority and a server certificate signed by it, by running the
 * openssl command in a temporary folder and loading the resulting PEM files into Qt's types.
 * make() writes the configuration, runs openssl three times and reads the files back, and has to
 * succeed before the certificates are used or trusted. Trusting the authority swaps Qt's
 * process-wide default TLS configuration, which the destructor puts back.
 */
#include "testcertificates.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace {

// The request and extension sections of both certificates; nothing of the
// system's openssl.cnf is read.
constexpr char Config[] = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = TQL test
[authority]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,IP:::1,DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
)";

}  // namespace

TestCertificates::TestCertificates() = default;

TestCertificates::~TestCertificates()
{
    // Puts back the whole configuration saved at the first trust. Objects whose trust overlaps
    // have to go in reverse order, or the last to go brings the other's authority back.
    if (m_trusted)
        QSslConfiguration::setDefaultConfiguration(m_previous);
}

bool TestCertificates::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty();
}

QString TestCertificates::file(const QString &name) const
{
    return m_dir.filePath(name);
}

QString TestCertificates::caFile() const
{
    return file(QStringLiteral("ca.pem"));
}

QString TestCertificates::certificateFile() const
{
    return file(QStringLiteral("server.pem"));
}

QString TestCertificates::keyFile() const
{
    return file(QStringLiteral("server.key"));
}

bool TestCertificates::openssl(const QStringList &arguments, QString *error)
{
    QProcess p;
    // openssl reports on standard error; merged, that text is part of the readAll() in the message
    // below.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Relative names in the arguments land in this folder, where file() looks for them.
    p.setWorkingDirectory(m_dir.path());
    p.start(QStringLiteral("openssl"), arguments);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error =
            QStringLiteral("openssl %1 failed: %2 %3")
                .arg(arguments.join(QLatin1Char(' ')), p.errorString(), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

bool TestCertificates::make(QString *error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no folder for the certificates");
        return false;
    }
    if (!available()) {
        *error = QStringLiteral("the openssl command is not installed");
        return false;
    }
    QFile config(file(QStringLiteral("openssl.cnf")));
    if (!config.open(QIODevice::WriteOnly) || config.write(Config) < 0) {
        *error = QStringLiteral("cannot write ") + config.fileName();
        return false;
    }
    config.close();
    // Shared by both key-making calls; -nodes leaves the keys unencrypted, so neither openssl nor
    // QSslKey needs a passphrase.
    const QStringList key{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The shift clears the top bit, which keeps the serial a positive 63-bit number:
    // 0x8000000000000002 becomes 0x4000000000000001.
    const QString serial = QStringLiteral("0x%1").arg(QRandomGenerator::global()->generate64() >> 1, 0, 16);
    // A self-signed authority, then a key and a request for the server, then the signing, which
    // needs the files of both steps before it; the chain stops at the first failure. The signing
    // names the server section itself, since x509 -req does not take extensions over from a
    // request by default.
    if (!openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"),
                             QStringLiteral("openssl.cnf"), QStringLiteral("-extensions"),
                             QStringLiteral("authority"), QStringLiteral("-subj"),
                             QStringLiteral("/CN=TQL test authority"), QStringLiteral("-days"),
                             QStringLiteral("30"), QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                             QStringLiteral("-out"), QStringLiteral("ca.pem")}
                     + key,
                 error)
        || !openssl(QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"),
                                QStringLiteral("openssl.cnf"), QStringLiteral("-subj"),
                                QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"),
                                QStringLiteral("server.key"), QStringLiteral("-out"),
                                QStringLiteral("server.csr")}
                        + key,
                    error)
        || !openssl(
            QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                        QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                        QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-set_serial"),
                        serial, QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-extfile"),
                        QStringLiteral("openssl.cnf"), QStringLiteral("-extensions"),
                        QStringLiteral("server"), QStringLiteral("-out"), QStringLiteral("server.pem")},
            error))
        return false;

    // An unreadable file gives an empty array and so a null certificate or key, which the check
    // below reports.
    const auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    m_ca = QSslCertificate(read(caFile()), QSsl::Pem);
    m_certificate = QSslCertificate(read(certificateFile()), QSsl::Pem);
    m_key = QSslKey(read(keyFile()), QSsl::Ec, QSsl::Pem);
    if (m_ca.isNull() || !isValid()) {
        *error = QStringLiteral("Qt cannot read the certificates openssl made");
        return false;
    }
    return true;
}

void TestCertificates::trustInThisProcess()
{
    // Saved once only: at a second call the default already holds this authority, and the
    // destructor would restore it.
    if (!m_trusted)
        m_previous = QSslConfiguration::defaultConfiguration();
    m_trusted = true;
    QSslConfiguration configuration = m_previous;
    // setCaCertificates() replaces the list, so the system's authorities have to be given along
    // with this one.
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + QList<QSslCertificate>{m_ca});
    QSslConfiguration::setDefaultConfiguration(configuration);
}
