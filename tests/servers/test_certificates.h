// A certificate authority of the test's own and server certificates signed by it, written as
// PEM files for the servers and the clients: one for the names the servers are reached by,
// one for another name only, one that has expired, and one signed by an authority nobody
// trusts.
#pragma once

#include "server_process.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <string>

namespace velm::test {

// Makes two authorities and four server certificates in its constructor and leaves them as PEM
// files in a temporary folder that the object owns. Each server certificate passes through the
// same path: a fresh key, a certificate body from Make, the issuer's name and extensions, the
// signature, then the two files. A failure on the way ends the work and sets one error text, so a
// test should find Error() empty before it uses the paths. The accessors return references into
// the object, which therefore has to outlive their use.
class TestCertificates {
public:
    // A certificate and its key, as files.
    struct Pair {
        // Both stay empty until MakeServer reaches the point of writing this pair.
        std::filesystem::path certificate, key;
    };

    TestCertificates() : folder_("velm-tls") {
        if (!folder_.Valid()) {
            error_ = "cannot create a temporary folder";
            return;
        }
        // The keys and authority certificates live in memory until the constructor returns; the
        // authorities' private keys are not written to disk.
        Key caKey = NewKey();
        Key otherCaKey = NewKey();
        Certificate ca = MakeCa("velm test authority", caKey.get());
        Certificate otherCa = MakeCa("velm unknown authority", otherCaKey.get());
        // Covers failed key generation too, because MakeCa returns null for a null key.
        if (!ca || !otherCa) {
            error_ = "cannot make the test authorities";
            return;
        }
        caFile_ = folder_.Path() / "ca.pem";
        // The chain stops at the first failure and leaves the later pairs with empty paths.
        // Validity is given in days from now: -30 and -1 make a certificate that began thirty days
        // ago and ended one day ago.
        const bool ok =
            WriteCertificate(caFile_, ca.get()) &&
            MakeServer("good", "DNS:localhost,IP:127.0.0.1", 0, 30, ca.get(), caKey.get(), good_) &&
            MakeServer("other-name", "DNS:mail.velm.test", 0, 30, ca.get(), caKey.get(),
                       otherName_) &&
            MakeServer("expired", "DNS:localhost,IP:127.0.0.1", -30, -1, ca.get(), caKey.get(),
                       expired_) &&
            MakeServer("unknown-ca", "DNS:localhost,IP:127.0.0.1", 0, 30, otherCa.get(),
                       otherCaKey.get(), unknownAuthority_);
        if (!ok) error_ = "cannot make the test certificates";
    }

    const std::string& Error() const { return error_; }
    // The authority that signed every pair but UnknownAuthority.
    const std::filesystem::path& CaFile() const { return caFile_; }
    // For localhost and 127.0.0.1, valid now.
    const Pair& Good() const { return good_; }
    // For mail.velm.test only.
    const Pair& OtherName() const { return otherName_; }
    // For localhost and 127.0.0.1, expired yesterday.
    const Pair& Expired() const { return expired_; }
    // For localhost and 127.0.0.1, signed by an authority of its own that nobody trusts.
    const Pair& UnknownAuthority() const { return unknownAuthority_; }

private:
    // Lets unique_ptr release OpenSSL objects, so the early returns below need no cleanup of their
    // own.
    struct KeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    struct CertificateFree {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };
    using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
    using Certificate = std::unique_ptr<X509, CertificateFree>;

    // Holds null when OpenSSL cannot make the key; the callers test for that.
    static Key NewKey() { return Key(EVP_EC_gen("P-256")); }

    // Builds one extension from OpenSSL's configuration syntax, such as "critical,CA:TRUE", and
    // appends it to the certificate.
    static bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
        X509V3_CTX context;
        // Some values are computed from this context: "hash" reads the subject's public key and
        // "keyid" the issuer's key identifier, so both must be in place before the call.
        X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        if (extension == nullptr) return false;
        // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
        const bool added = X509_add_ext(certificate, extension, -1) == 1;
        X509_EXTENSION_free(extension);
        return added;
    }

    // A certificate for subject's key, valid from fromDays to untilDays from now.
    static Certificate Make(const char* commonName, EVP_PKEY* key, int fromDays, int untilDays) {
        // Shared by all objects in the process, so certificates of the same authority differ in
        // serial number.
        static long serial = 1;
        Certificate certificate(X509_new());
        if (!certificate) return certificate;
        // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
        X509_set_version(certificate.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial++);
        // Starts a minute early, so that a certificate for day 0 is already valid when a peer
        // checks it at once.
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), long{fromDays} * 86400 - 60);
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), long{untilDays} * 86400);
        X509_NAME* name = X509_get_subject_name(certificate.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
        // The certificate takes its own reference to the key; the caller still owns the one it
        // passed.
        X509_set_pubkey(certificate.get(), key);
        return certificate;
    }

    // Self-signed: the subject is also the issuer, and the certificate is signed with its own key.
    static Certificate MakeCa(const char* commonName, EVP_PKEY* key) {
        if (key == nullptr) return nullptr;
        Certificate ca = Make(commonName, key, 0, 365);
        // Signing comes last because the signature covers the name and extensions set before it.
        // X509_sign returns the signature's length, so 0 means failure.
        if (!ca || X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) != 1 ||
            !AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
            !AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
            !AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
            X509_sign(ca.get(), key, EVP_sha256()) == 0)
            return nullptr;
        return ca;
    }

    bool MakeServer(const char* name, const char* altNames, int fromDays, int untilDays, X509* ca,
                    EVP_PKEY* caKey, Pair& pair) {
        Key key = NewKey();
        if (!key) return false;
        Certificate certificate = Make(name, key.get(), fromDays, untilDays);
        // The issuer name must match the authority's subject for a client to link the two. "keyid"
        // copies the identifier that MakeCa gave the authority.
        if (!certificate ||
            X509_set_issuer_name(certificate.get(), X509_get_subject_name(ca)) != 1 ||
            !AddExtension(certificate.get(), ca, NID_subject_alt_name, altNames) ||
            !AddExtension(certificate.get(), ca, NID_ext_key_usage, "serverAuth") ||
            !AddExtension(certificate.get(), ca, NID_authority_key_identifier, "keyid") ||
            X509_sign(certificate.get(), caKey, EVP_sha256()) == 0)
            return false;
        pair.certificate = folder_.Path() / (std::string(name) + ".pem");
        pair.key = folder_.Path() / (std::string(name) + ".key");
        // The key goes out only when the certificate has been written.
        return WriteCertificate(pair.certificate, certificate.get()) &&
               WriteKey(pair.key, key.get());
    }

    static bool WriteCertificate(const std::filesystem::path& path, X509* certificate) {
        FILE* file = std::fopen(path.c_str(), "w");
        if (file == nullptr) return false;
        // The file is closed even after a failed write, and a failed close counts as failure too,
        // since buffered bytes may reach the disk only then.
        const bool written = PEM_write_X509(file, certificate) == 1;
        return std::fclose(file) == 0 && written;
    }

    static bool WriteKey(const std::filesystem::path& path, EVP_PKEY* key) {
        FILE* file = std::fopen(path.c_str(), "w");
        if (file == nullptr) return false;
        // No cipher and no passphrase: the key is stored unencrypted, so a server can load it
        // without a prompt.
        const bool written =
            PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        return std::fclose(file) == 0 && written;
    }

    TemporaryFolder folder_;
    // Empty means that all the files were written.
    std::string error_;
    std::filesystem::path caFile_;
    Pair good_, otherName_, expired_, unknownAuthority_;
};

} // namespace velm::test
