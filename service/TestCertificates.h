#pragma once

#include <filesystem>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <string>
#include <vector>

namespace hv::service {

// The test CA and the server certificate it signs. The CA is kept in <folder>/ca.pem (certificate,
// what clients trust) and <folder>/ca.key (0600), and reused when both are already there, so a
// restarted service stays trusted. The server certificate is new on every start.
class TestCertificates {
public:
    // `hosts`: names and IP literals the server certificate must be valid for.
    TestCertificates(const std::filesystem::path& folder, const std::vector<std::string>& hosts);
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    std::filesystem::path caFile() const { return caFile_; }
    X509* serverCertificate() const { return serverCert_; }
    EVP_PKEY* serverKey() const { return serverKey_; }

private:
    std::filesystem::path caFile_;
    X509* caCert_ = nullptr;
    EVP_PKEY* caKey_ = nullptr;
    X509* serverCert_ = nullptr;
    EVP_PKEY* serverKey_ = nullptr;
};

} // namespace hv::service
