// WinINet trusts the system's certificate store only: the test certificate is added to the user's
// root store (Wine asks no question) for the test and taken out again.
#include <windows.h>
// after windows.h
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <string>

#include "update/http_client.h"
#include "update/update_servers.h"

namespace {
// The certificate of a PEM file in the current user's root store while this lives.
class TrustedForNow {
public:
    explicit TrustedForNow(const std::string& pem_file) {
        std::string pem = read_file(pem_file);
        BYTE der[8192];
        DWORD size = sizeof der;
        if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der, &size, nullptr, nullptr)) return;
        store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
        // Wine writes a registry store's changes out only when told to (or when it closes).
        if (store_ && CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der, size,
                                                       CERT_STORE_ADD_REPLACE_EXISTING, &cert_))
            CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    }
    ~TrustedForNow() {
        if (cert_ && CertDeleteCertificateFromStore(cert_))
            CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
        if (store_) CertCloseStore(store_, 0);
    }
    bool ok() const { return cert_ != nullptr; }

private:
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT cert_ = nullptr;
};

bool fetch_ok(const std::string& url, std::string* body, unsigned* status) {
    StringSink sink;
    bool ok = http_fetch(url.c_str(), &sink.sink, status, 0, 0);
    *body = sink.bytes;
    return ok;
}
}  // namespace

TEST(WinInet, HttpsPassesOnceTheCertificateIsInTheUserStore) {
    TestCertificate cert;
    FaultServer server(cert.cert, cert.key);
    ASSERT_TRUE(server.ok());
    // By name: WinINet does not match an address against the certificate's IP names.
    std::string url = "https://localhost:" + std::to_string(server.port()) + "/ok/100";
    TempDir root;
    reset_update(root.path(), url);
    // Trusted before the first request: Wine keeps what it found of a server's certificate for the
    // rest of the process. The refusal without it is HttpFetch's HTTPS test.
    TrustedForNow trusted(cert.cert);
    ASSERT_TRUE(trusted.ok());
    std::string body;
    unsigned status = 0;
    EXPECT_TRUE(fetch_ok(url, &body, &status));
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(body, pattern_bytes(100));
    ASSERT_FALSE(server.seen().empty());
    EXPECT_EQ(server.seen().back().token, "tok-1234567890");
    EXPECT_EQ(server.seen().back().host, "localhost:" + std::to_string(server.port()));
}
