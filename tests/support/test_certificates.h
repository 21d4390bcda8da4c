/*
 * Makes a small certificate chain with OpenSSL, so that tests can run TLS against a local server.
 * The constructor makes the authority first, since its name and key go into the server
 * certificate, and then writes three PEM files. A failed step checked on the way throws with the
 * name of the call, so a finished object means that the files were written.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <string>

namespace qm::test {

/// A certificate authority made for one test run, and a server certificate for
/// 127.0.0.1 and localhost signed by it, written as PEM files into `dir`.
struct TestCertificates {
    std::filesystem::path ca_file;
    std::filesystem::path server_certificate_file;
    std::filesystem::path server_key_file;

    explicit TestCertificates(std::filesystem::path const& dir)
        : ca_file(dir / "ca.pem")
        , server_certificate_file(dir / "server.pem")
        , server_key_file(dir / "server-key.pem")
    {
        auto ca_key = make_key();
        // A null issuer makes the certificate self-signed: its own name becomes the issuer and its
        // own key signs it.
        auto ca = make_certificate(ca_key.get(), "Quillmere Test CA", nullptr, ca_key.get(), true);
        auto server_key = make_key();
        auto server = make_certificate(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false);
        // The authority's private key is not written; it goes when the constructor ends, so no
        // further certificate can be signed by this authority.
        write(ca_file, [&](FILE* file) { return PEM_write_X509(file, ca.get()); });
        write(server_certificate_file, [&](FILE* file) { return PEM_write_X509(file, server.get()); });
        write(server_key_file, [&](FILE* file) {
            return PEM_write_PrivateKey(file, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        });
    }

private:
    using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
    using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

    static void check(bool ok, char const* what)
    {
        if (!ok)
            throw std::runtime_error(std::string("making test certificates failed at ") + what);
    }

    static Key make_key()
    {
        Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
        check(key != nullptr, "EVP_EC_gen");
        return key;
    }

    static void add_extension(X509* certificate, X509* issuer, int nid, char const* value)
    {
        // The context tells OpenSSL which certificates the value refers to: "hash", for one, is
        // computed from the subject's public key, so that key must be set before this call.
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        check(extension != nullptr, "X509V3_EXT_conf_nid");
        // X509_add_ext stores a copy, at the end of the list for -1, so the extension made here
        // still has to be freed.
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }

    static Certificate make_certificate(
        EVP_PKEY* key, char const* common_name, X509* issuer, EVP_PKEY* issuer_key, bool is_authority)
    {
        // The counter is shared by the whole process, so certificates get different serial
        // numbers: the first pair has 1 and 2, the next 3 and 4.
        static long serial = 1;
        Certificate certificate(X509_new(), X509_free);
        X509* x509 = certificate.get();
        // The field counts from zero, so 2 means X.509 version 3, the version that allows
        // extensions.
        X509_set_version(x509, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x509), serial++);
        // Validity starts an hour in the past, which tolerates a slightly differing clock, and
        // ends 24 hours from now.
        X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x509), 24 * 3600);
        X509_set_pubkey(x509, key);
        X509_NAME* name = X509_get_subject_name(x509);
        X509_NAME_add_entry_by_txt(
            name, "CN", MBSTRING_ASC, reinterpret_cast<unsigned char const*>(common_name), -1, -1, 0);
        X509_set_issuer_name(x509, issuer ? X509_get_subject_name(issuer) : name);
        X509* signer = issuer ? issuer : x509;
        if (is_authority) {
            add_extension(x509, signer, NID_basic_constraints, "critical,CA:TRUE");
            add_extension(x509, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
            add_extension(x509, signer, NID_subject_key_identifier, "hash");
        } else {
            add_extension(x509, signer, NID_basic_constraints, "critical,CA:FALSE");
            add_extension(x509, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
            add_extension(x509, signer, NID_ext_key_usage, "serverAuth");
        }
        // Signing comes last because the signature covers the names, dates, key and extensions set
        // above; X509_sign returns the signature's size, or 0 on failure.
        check(X509_sign(x509, issuer_key, EVP_sha256()) > 0, "X509_sign");
        return certificate;
    }

    template <typename Write> static void write(std::filesystem::path const& path, Write write_pem)
    {
        FILE* file = std::fopen(path.c_str(), "w");
        check(file != nullptr, "fopen");
        // The result is kept until the file is closed, so that a failed write throws without
        // leaking the handle.
        bool written = write_pem(file) == 1;
        std::fclose(file);
        check(written, "PEM_write");
    }
};

}
