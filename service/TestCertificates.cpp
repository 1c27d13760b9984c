/*
 * Builds the TLS material for the API listener: a self-signed P-256 CA, reused from the folder
 * when both its files are there and otherwise created and written, and a fresh server key and
 * certificate signed by that CA. makeCert gives both certificates the same serial, validity and
 * subject set-up, and addExt attaches each extension in the context of an issuer. That is why the
 * CA gets a subject key identifier before the server certificate asks for its authority key
 * identifier. The object owns all four OpenSSL objects and frees them when destroyed.
 */
#include "TestCertificates.h"

#include <arpa/inet.h>
#include <cstdio>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <sys/stat.h>

namespace hv::service {

namespace {

[[noreturn]] void sslFail(const std::string& what) {
    // Reports the oldest error on OpenSSL's error queue.
    char buf[256] = {};
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    throw std::runtime_error("certificates: " + what + ": " + buf);
}

EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key)
        sslFail("key generation");
    return key;
}

void setSerial(X509* cert) {
    unsigned char bytes[16];
    RAND_bytes(bytes, sizeof bytes);
    // DER integers are signed, so clearing the top bit of the first byte keeps the 128-bit serial
    // positive.
    bytes[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
}

void addExt(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer goes into the context so that extensions such as the authority key identifier can
    // be taken from it.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext)
        sslFail("extension " + value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* makeCert(EVP_PKEY* key, const std::string& cn, X509* issuer) {
    X509* cert = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, the version that carries
    // extensions.
    X509_set_version(cert, 2);
    setSerial(cert);
    // Valid from an hour before now for 90 days, that is 60*60*24*90 = 7,776,000 seconds.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 60L * 60 * 24 * 90);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Halvern tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()),
                               -1, -1, 0);
    // Without an issuer the certificate names itself as issuer and becomes self-signed once signed
    // with its own key.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

bool isIpLiteral(const std::string& host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

} // namespace

TestCertificates::TestCertificates(const std::filesystem::path& folder,
                                   const std::vector<std::string>& hosts) {
    caFile_ = folder / "ca.pem";
    auto keyFile = folder / "ca.key";

    // Reuse needs both files; a file that does not parse, or a key that does not match the
    // certificate, throws instead of making a new CA.
    if (std::filesystem::exists(caFile_) && std::filesystem::exists(keyFile)) {
        if (FILE* f = std::fopen(caFile_.c_str(), "r")) {
            caCert_ = PEM_read_X509(f, nullptr, nullptr, nullptr);
            std::fclose(f);
        }
        if (FILE* f = std::fopen(keyFile.c_str(), "r")) {
            caKey_ = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
            std::fclose(f);
        }
        if (!caCert_ || !caKey_ || X509_check_private_key(caCert_, caKey_) != 1)
            throw std::runtime_error("certificates: " + caFile_.string() + " and ca.key do not form a CA");
    } else {
        caKey_ = newKey();
        caCert_ = makeCert(caKey_, "Halvern Test CA", nullptr);
        // pathlen:0 lets this CA sign end-entity certificates only.
        addExt(caCert_, caCert_, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        addExt(caCert_, caCert_, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExt(caCert_, caCert_, NID_subject_key_identifier, "hash");
        if (!X509_sign(caCert_, caKey_, EVP_sha256()))
            sslFail("CA signature");

        // The key first, private from the start; the certificate last, so a reader that sees ca.pem
        // always finds its key beside it.
        mode_t old = umask(077);
        // fopen creates the file with mode 0666 masked by 077, i.e. 0600; the old mask is restored
        // right after.
        FILE* kf = std::fopen(keyFile.c_str(), "w");
        umask(old);
        if (!kf || !PEM_write_PrivateKey(kf, caKey_, nullptr, nullptr, 0, nullptr, nullptr))
            throw std::runtime_error("certificates: cannot write " + keyFile.string());
        std::fclose(kf);
        // ca.pem is written under a temporary name and then renamed, so it appears complete or not
        // at all.
        auto tmp = caFile_;
        tmp += ".tmp";
        FILE* cf = std::fopen(tmp.c_str(), "w");
        if (!cf || !PEM_write_X509(cf, caCert_))
            throw std::runtime_error("certificates: cannot write " + tmp.string());
        std::fclose(cf);
        std::filesystem::rename(tmp, caFile_);
    }

    serverKey_ = newKey();
    // The first host becomes the common name; in the list Service passes, that is its listen host.
    std::string cn = hosts.empty() ? "localhost" : hosts.front();
    serverCert_ = makeCert(serverKey_, cn, caCert_);
    std::string san;
    for (const auto& h : hosts) {
        if (!san.empty())
            san += ",";
        san += (isIpLiteral(h) ? "IP:" : "DNS:") + h;
    }
    if (san.empty())
        san = "DNS:localhost";
    addExt(serverCert_, caCert_, NID_subject_alt_name, san);
    addExt(serverCert_, caCert_, NID_basic_constraints, "critical,CA:FALSE");
    addExt(serverCert_, caCert_, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExt(serverCert_, caCert_, NID_ext_key_usage, "serverAuth");
    // keyid:always makes signing depend on the CA's subject key identifier.
    addExt(serverCert_, caCert_, NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(serverCert_, caKey_, EVP_sha256()))
        sslFail("server signature");
}

TestCertificates::~TestCertificates() {
    X509_free(serverCert_);
    EVP_PKEY_free(serverKey_);
    X509_free(caCert_);
    EVP_PKEY_free(caKey_);
}

} // namespace hv::service
