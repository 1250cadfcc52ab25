#!/usr/bin/env python3
"""Creates the test PKI the suite uses: a root and an intermediate CA, code
signing leaves for each key type, leaves that must be refused,
time-stamping authorities (tsa, tsa-untrusted) and a TLS server certificate
for the loopback peers.

Usage: make_test_pki.py OUTDIR
       make_test_pki.py --revocation BASE_URL OUTDIR

For each certificate NAME it writes NAME.pem (certificate), NAME.key.pem
(PKCS#8 private key) and, for leaves, NAME.chain.pem (leaf, intermediate).
root.pem alone is the trust store (SSL_CERT_FILE) of the tests.

With --revocation it writes a separate hierarchy whose certificates name
CRL distribution points under BASE_URL (a loopback server the test runs),
and the CRLs to serve below OUTDIR/crl:
  root.pem                 trust anchor
  intermediate.pem         CA, CRL at BASE_URL/root.crl
  signer-good              leaf, CRL at BASE_URL/intermediate.crl
  signer-revoked           leaf listed in intermediate.crl
  signer-no-cdp            leaf without a distribution point
  signer-dead-cdp          leaf whose CRL is not served (404)
  signer-stale-crl         leaf whose CRL (stale.crl) is past its next update
"""
import datetime
import ipaddress
import os
import subprocess
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

ORG = "Brindle Software Inc."
NOW = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
DAY = datetime.timedelta(days=1)
# The CAs predate every leaf, so that an expired leaf still chains to valid
# CAs at a time inside its own validity.
CA_FROM = NOW - 1000 * DAY


def name(cn, org=ORG):
    attrs = [x509.NameAttribute(NameOID.COMMON_NAME, cn)]
    orgs = org if isinstance(org, (list, tuple)) else [org] if org else []
    attrs.extend(x509.NameAttribute(NameOID.ORGANIZATION_NAME, o) for o in orgs)
    return x509.Name(attrs)


def key_for(kind):
    if kind == "rsa2048":
        return rsa.generate_private_key(public_exponent=65537, key_size=2048)
    if kind == "rsa3072":
        return rsa.generate_private_key(public_exponent=65537, key_size=3072)
    curve = {"ec256": ec.SECP256R1(), "ec384": ec.SECP384R1(), "ec521": ec.SECP521R1()}[kind]
    return ec.generate_private_key(curve)


def sign(builder, issuer_key):
    """Signs a certificate or CRL with SHA-256. An ECDSA signature is drawn
    again until r and s both take the curve's full length: Wine's chain
    check refuses a valid signature whose r or s is a byte shorter (about
    one in 128), which would turn a test of another refusal into a
    signature error in one build directory out of a few."""
    while True:
        signed = builder.sign(issuer_key, hashes.SHA256())
        if not isinstance(issuer_key, ec.EllipticCurvePrivateKey):
            return signed
        size = (issuer_key.curve.key_size + 7) // 8
        if all((v.bit_length() + 7) // 8 == size for v in decode_dss_signature(signed.signature)):
            return signed


def build(subject, key, issuer, issuer_key, *, ca=False, eku=None, eku_critical=False, not_before=None,
          not_after=None, san=None, crl_url=None, serial=None, encipherment=True):
    b = (x509.CertificateBuilder()
         .subject_name(subject)
         .issuer_name(issuer)
         .public_key(key.public_key())
         .serial_number(serial or x509.random_serial_number())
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
                                          key_encipherment=encipherment and isinstance(key, rsa.RSAPrivateKey),
                                          data_encipherment=False, key_agreement=False,
                                          key_cert_sign=False, crl_sign=False, encipher_only=False,
                                          decipher_only=False), critical=True)
    if eku:
        b = b.add_extension(x509.ExtendedKeyUsage(eku), critical=eku_critical)
    if san:
        b = b.add_extension(x509.SubjectAlternativeName(san), critical=False)
    if crl_url:
        b = b.add_extension(x509.CRLDistributionPoints([x509.DistributionPoint(
            full_name=[x509.UniformResourceIdentifier(crl_url)], relative_name=None,
            reasons=None, crl_issuer=None)]), critical=False)
    return sign(b, issuer_key)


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
    root = build(name("Rix Test Root CA"), root_key, name("Rix Test Root CA"), root_key, ca=True,
                 not_before=CA_FROM)
    write(out, "root", root, root_key)

    inter_key = key_for("ec384")
    inter = build(name("Rix Test Code Signing CA"), inter_key, root.subject, root_key, ca=True,
                  not_before=CA_FROM)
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
        "signer-two-orgs": ("ec256", [ORG, "Rix Labs"], code, None),
        "signer-no-org": ("ec256", None, code, None),
        "signer-server-eku": ("ec256", ORG, [ExtendedKeyUsageOID.SERVER_AUTH], None),
        "signer-expired": ("ec256", ORG, code, (NOW - 400 * DAY, NOW - 30 * DAY)),
        "signer-not-yet-valid": ("ec256", ORG, code, (NOW + 30 * DAY, NOW + 400 * DAY)),
        # RSA twins of the refused leaves: Wine's signature checks take RSA signers only.
        "signer-rsa-server-eku": ("rsa2048", ORG, [ExtendedKeyUsageOID.SERVER_AUTH], None),
        "signer-rsa-expired": ("rsa2048", ORG, code, (NOW - 400 * DAY, NOW - 30 * DAY)),
        "signer-rsa-not-yet-valid": ("rsa2048", ORG, code, (NOW + 30 * DAY, NOW + 400 * DAY)),
    }
    for stem, (kind, org, eku, validity) in leaves.items():
        key = key_for(kind)
        nb, na = validity or (None, None)
        cert = build(name(stem, org), key, inter.subject, inter_key, eku=eku, not_before=nb,
                     not_after=na)
        write(out, stem, cert, key, chain=(inter,))

    # A signer known by its Common Name alone.
    key = key_for("ec256")
    cert = build(name("Node.js Foundation", None), key, inter.subject, inter_key, eku=code)
    write(out, "signer-cn-only", cert, key, chain=(inter,))

    # A signer whose subject has neither an Organization nor a Common Name.
    key = key_for("ec256")
    cert = build(x509.Name([x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, "Anonymous Unit")]), key,
                 inter.subject, inter_key, eku=code)
    write(out, "signer-anonymous", cert, key, chain=(inter,))

    # A signer whose chain ends in a root nobody trusts.
    rogue_key = key_for("ec256")
    rogue = build(name("Rogue Root"), rogue_key, name("Rogue Root"), rogue_key, ca=True, not_before=CA_FROM)
    write(out, "rogue-root", rogue, rogue_key)
    key = key_for("ec256")
    cert = build(name("signer-untrusted"), key, rogue.subject, rogue_key, eku=code)
    write(out, "signer-untrusted", cert, key, chain=(rogue,))
    # The RSA twin's rogue root is RSA too, so that its chain holds no ECDSA
    # signature for Wine to judge.
    rogue_rsa_key = key_for("rsa2048")
    rogue_rsa = build(name("Rogue RSA Root"), rogue_rsa_key, name("Rogue RSA Root"), rogue_rsa_key, ca=True,
                      not_before=CA_FROM)
    write(out, "rogue-rsa-root", rogue_rsa, rogue_rsa_key)
    key = key_for("rsa2048")
    cert = build(name("signer-rsa-untrusted"), key, rogue_rsa.subject, rogue_rsa_key, eku=code)
    write(out, "signer-rsa-untrusted", cert, key, chain=(rogue_rsa,))

    # Time-stamping authorities (signing only, the usage critical, as RFC 3161
    # asks), valid as long as the CAs so that they can vouch for times in the
    # past: one under the intermediate, one under the untrusted root.
    stamping = [ExtendedKeyUsageOID.TIME_STAMPING]
    key = key_for("rsa2048")
    cert = build(name("Rix Test Time Stamping"), key, inter.subject, inter_key, eku=stamping,
                 eku_critical=True, not_before=CA_FROM, encipherment=False)
    write(out, "tsa", cert, key, chain=(inter,))
    key = key_for("ec256")
    cert = build(name("tsa-untrusted"), key, rogue.subject, rogue_key, eku=stamping, eku_critical=True,
                 not_before=CA_FROM)
    write(out, "tsa-untrusted", cert, key, chain=(rogue,))

    # A self-signed certificate for describing names: every named attribute
    # type, a multi-valued element, values that need escaping, an attribute
    # without a name, serial number 0x00AB in DER; describe-pss is the same
    # certificate signed with RSA-PSS (by the openssl tool: not every
    # version of the Python package signs with PSS).
    key = key_for("rsa2048")
    rich = x509.Name([
        x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.COUNTRY_NAME, "US")]),
        x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.STATE_OR_PROVINCE_NAME, "Oregon")]),
        x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.LOCALITY_NAME, "#5")]),
        x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.STREET_ADDRESS, "1 Main St")]),
        x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.POSTAL_CODE, "97000")]),
        x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Example, Ltd")]),
        x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, "Dev"),
                                        x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, "Ops")]),
        x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.COMMON_NAME, ' Lead "Q" <x>; y\\z ')]),
        x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.SERIAL_NUMBER, "12345")]),
        x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.EMAIL_ADDRESS, "dev@example.com")]),
    ])
    cert = build(rich, key, rich, key, eku=code, serial=0xAB)
    write(out, "describe-rich", cert, key)
    subprocess.run(["openssl", "x509", "-in", os.path.join(out, "describe-rich.pem"),
                    "-signkey", os.path.join(out, "describe-rich.key.pem"), "-sha256",
                    "-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:digest",
                    "-out", os.path.join(out, "describe-pss.pem")],
                   check=True, stdout=subprocess.DEVNULL)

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


def crl(issuer, issuer_key, revoked=(), this_update=None, next_update=None):
    b = (x509.CertificateRevocationListBuilder()
         .issuer_name(issuer.subject)
         .last_update(this_update or NOW - DAY)
         .next_update(next_update or NOW + 7 * DAY))
    for cert in revoked:
        b = b.add_revoked_certificate(x509.RevokedCertificateBuilder()
                                      .serial_number(cert.serial_number)
                                      .revocation_date(NOW - DAY).build())
    return sign(b, issuer_key).public_bytes(serialization.Encoding.DER)


def revocation(base, out):
    os.makedirs(os.path.join(out, "crl"), exist_ok=True)
    root_key = key_for("ec256")
    root_name = name("Rix Revocation Test Root")
    root = build(root_name, root_key, root_name, root_key, ca=True)
    write(out, "root", root, root_key)
    inter_key = key_for("ec256")
    inter = build(name("Rix Revocation Test CA"), inter_key, root.subject, root_key, ca=True,
                  crl_url=base + "/root.crl")
    write(out, "intermediate", inter, inter_key)

    code = [ExtendedKeyUsageOID.CODE_SIGNING]
    leaves = {}
    for stem, url in (("signer-good", "/intermediate.crl"), ("signer-revoked", "/intermediate.crl"),
                      ("signer-no-cdp", None), ("signer-dead-cdp", "/missing.crl"),
                      ("signer-stale-crl", "/stale.crl")):
        key = key_for("ec256")
        cert = build(name(stem), key, inter.subject, inter_key, eku=code,
                     crl_url=base + url if url else None)
        write(out, stem, cert, key, chain=(inter,))
        leaves[stem] = cert

    files = {
        "root.crl": crl(root, root_key),
        "intermediate.crl": crl(inter, inter_key, revoked=[leaves["signer-revoked"]]),
        "stale.crl": crl(inter, inter_key, this_update=NOW - 10 * DAY, next_update=NOW - DAY),
    }
    for stem, der in files.items():
        with open(os.path.join(out, "crl", stem), "wb") as f:
            f.write(der)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--revocation":
        revocation(sys.argv[2].rstrip("/"), sys.argv[3])
    else:
        main()
