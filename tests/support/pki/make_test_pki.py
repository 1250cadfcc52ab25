#!/usr/bin/env python3
"""Creates the test PKI the suite uses: a root and an intermediate CA, code
signing leaves for each key type, leaves that must be refused, and a TLS
server certificate for the loopback peers.

Usage: make_test_pki.py OUTDIR

For each certificate NAME it writes NAME.pem (certificate), NAME.key.pem
(PKCS#8 private key) and, for leaves, NAME.chain.pem (leaf, intermediate).
root.pem alone is the trust store (SSL_CERT_FILE) of the tests.
"""
import datetime
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

ORG = "Brindle Software Inc."
NOW = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
DAY = datetime.timedelta(days=1)


def name(cn, org=ORG):
    attrs = [x509.NameAttribute(NameOID.COMMON_NAME, cn)]
    if org:
        attrs.append(x509.NameAttribute(NameOID.ORGANIZATION_NAME, org))
    return x509.Name(attrs)


def key_for(kind):
    if kind == "rsa2048":
        return rsa.generate_private_key(public_exponent=65537, key_size=2048)
    if kind == "rsa3072":
        return rsa.generate_private_key(public_exponent=65537, key_size=3072)
    curve = {"ec256": ec.SECP256R1(), "ec384": ec.SECP384R1(), "ec521": ec.SECP521R1()}[kind]
    return ec.generate_private_key(curve)


def build(subject, key, issuer, issuer_key, *, ca=False, eku=None, not_before=None,
          not_after=None, san=None, crl_url=None):
    b = (x509.CertificateBuilder()
         .subject_name(subject)
         .issuer_name(issuer)
         .public_key(key.public_key())
         .serial_number(x509.random_serial_number())
         .not_valid_before(not_before or NOW - DAY)
         .not_valid_after(not_after or NOW + 3650 * DAY)
         .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True)
         .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False))
    if issuer_key is not key:
        b = b.add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()),
                            critical=False)
    if ca:
        b = b.add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False,
                                          key_encipherment=False, data_encipherment=False,
                                          key_agreement=False, key_cert_sign=True, crl_sign=True,
                                          encipher_only=False, decipher_only=False), critical=True)
    else:
        b = b.add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False,
                                          key_encipherment=isinstance(key, rsa.RSAPrivateKey),
                                          data_encipherment=False, key_agreement=False,
                                          key_cert_sign=False, crl_sign=False, encipher_only=False,
                                          decipher_only=False), critical=True)
    if eku:
        b = b.add_extension(x509.ExtendedKeyUsage(eku), critical=False)
    if san:
        b = b.add_extension(x509.SubjectAlternativeName(san), critical=False)
    if crl_url:
        b = b.add_extension(x509.CRLDistributionPoints([x509.DistributionPoint(
            full_name=[x509.UniformResourceIdentifier(crl_url)], relative_name=None,
            reasons=None, crl_issuer=None)]), critical=False)
    return b.sign(issuer_key, hashes.SHA256())


def pem(cert):
    return cert.public_bytes(serialization.Encoding.PEM)


def write(out, stem, cert, key, chain=()):
    with open(os.path.join(out, stem + ".pem"), "wb") as f:
        f.write(pem(cert))
    with open(os.path.join(out, stem + ".key.pem"), "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    os.chmod(os.path.join(out, stem + ".key.pem"), 0o600)
    if chain:
        with open(os.path.join(out, stem + ".chain.pem"), "wb") as f:
            f.write(pem(cert))
            for c in chain:
                f.write(pem(c))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    root_key = key_for("ec384")
    root = build(name("Rix Test Root CA"), root_key, name("Rix Test Root CA"), root_key, ca=True)
    write(out, "root", root, root_key)

    inter_key = key_for("ec384")
    inter = build(name("Rix Test Code Signing CA"), inter_key, root.subject, root_key, ca=True)
    write(out, "intermediate", inter, inter_key)

    code = [ExtendedKeyUsageOID.CODE_SIGNING]
    leaves = {
        # name: (key kind, organisation, extended key usage, validity)
        "signer-ec256": ("ec256", ORG, code, None),
        "signer-ec384": ("ec384", ORG, code, None),
        "signer-ec521": ("ec521", ORG, code, None),
        "signer-rsa2048": ("rsa2048", ORG, code, None),
        "signer-rsa3072": ("rsa3072", ORG, code, None),
        "signer-other-org": ("ec256", "Other Vendor Ltd", code, None),
        "signer-no-org": ("ec256", None, code, None),
        "signer-server-eku": ("ec256", ORG, [ExtendedKeyUsageOID.SERVER_AUTH], None),
        "signer-expired": ("ec256", ORG, code, (NOW - 400 * DAY, NOW - 30 * DAY)),
        "signer-not-yet-valid": ("ec256", ORG, code, (NOW + 30 * DAY, NOW + 400 * DAY)),
    }
    for stem, (kind, org, eku, validity) in leaves.items():
        key = key_for(kind)
        nb, na = validity or (None, None)
        cert = build(name(stem, org), key, inter.subject, inter_key, eku=eku, not_before=nb,
                     not_after=na)
        write(out, stem, cert, key, chain=(inter,))

    # A signer whose chain ends in a root nobody trusts.
    rogue_key = key_for("ec256")
    rogue = build(name("Rogue Root"), rogue_key, name("Rogue Root"), rogue_key, ca=True)
    write(out, "rogue-root", rogue, rogue_key)
    key = key_for("ec256")
    cert = build(name("signer-untrusted"), key, rogue.subject, rogue_key, eku=code)
    write(out, "signer-untrusted", cert, key, chain=(rogue,))

    # TLS server certificate for the loopback peers (nginx, fixture servers).
    key = key_for("ec256")
    cert = build(name("localhost"), key, inter.subject, inter_key,
                 eku=[ExtendedKeyUsageOID.SERVER_AUTH],
                 san=[x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
                      x509.IPAddress(ipaddress.ip_address("::1"))])
    write(out, "server", cert, key, chain=(inter,))

    # A self-signed server certificate that no store trusts.
    key = key_for("ec256")
    cert = build(name("localhost"), key, name("localhost"), key,
                 eku=[ExtendedKeyUsageOID.SERVER_AUTH],
                 san=[x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))])
    write(out, "server-self-signed", cert, key)


if __name__ == "__main__":
    main()
