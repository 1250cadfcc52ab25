#!/usr/bin/env python3
"""A second, independent implementation of the worker payload format, on
python3-cbor2 and python3-cryptography, for interoperability tests.

  reference_payload.py seal --key B64 --sign-key KEY.pem --chain CHAIN.pem
                            --alg ES256 --source IN.js --out OUT.dll
                            [--untagged] [--iat SECONDS] [--chain-protected]
                            [--chunk BYTES]
      --chunk writes the source as a byte string of indefinite length, in
      chunks of at most BYTES bytes.
  reference_payload.py open --key B64 --payload IN.dll
      verifies the signature with the leaf of x5chain (no chain check),
      decrypts, and writes the JavaScript source to standard output.
"""
import argparse
import base64
import os
import re
import sys

import cbor2
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
from cryptography.hazmat.primitives.asymmetric.utils import (decode_dss_signature,
                                                             encode_dss_signature)
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

EXTERNAL_AAD = b"rix-sync-upgrade-payload-v1"
A256GCM = 3
ALGS = {
    "ES256": (-7, hashes.SHA256, "ec", 32), "ES384": (-35, hashes.SHA384, "ec", 48),
    "ES512": (-36, hashes.SHA512, "ec", 66),
    "PS256": (-37, hashes.SHA256, "pss", 0), "PS384": (-38, hashes.SHA384, "pss", 0),
    "PS512": (-39, hashes.SHA512, "pss", 0),
    "RS256": (-257, hashes.SHA256, "pkcs1", 0), "RS384": (-258, hashes.SHA384, "pkcs1", 0),
    "RS512": (-259, hashes.SHA512, "pkcs1", 0),
}
BY_ID = {v[0]: v for v in ALGS.values()}


def sig_structure(protected, payload):
    return cbor2.dumps(["Signature1", protected, b"", payload])


def enc_structure(protected):
    return cbor2.dumps(["Encrypt0", protected, EXTERNAL_AAD])


def rsa_padding(kind, digest):
    if kind == "pss":
        return padding.PSS(mgf=padding.MGF1(digest()), salt_length=digest.digest_size)
    return padding.PKCS1v15()


def sign(key, alg, data):
    _, digest, kind, width = ALGS[alg]
    if kind == "ec":
        r, s = decode_dss_signature(key.sign(data, ec.ECDSA(digest())))
        return r.to_bytes(width, "big") + s.to_bytes(width, "big")
    return key.sign(data, rsa_padding(kind, digest), digest())


def verify(public_key, alg_id, signature, data):
    _, digest, kind, width = BY_ID[alg_id]
    if kind == "ec":
        r = int.from_bytes(signature[:width], "big")
        s = int.from_bytes(signature[width:], "big")
        public_key.verify(encode_dss_signature(r, s), data, ec.ECDSA(digest()))
    else:
        public_key.verify(signature, data, rsa_padding(kind, digest), digest())


def chunked(data, size):
    """A byte string of indefinite length: definite chunks, then a break."""
    chunks = [data[i:i + size] for i in range(0, len(data), size)]
    return b"\x5f" + b"".join(cbor2.dumps(c) for c in chunks) + b"\xff"


def seal(args):
    key = base64.b64decode(args.key)
    with open(args.source, "rb") as f:
        source = f.read()
    layer3 = chunked(source, args.chunk) if args.chunk else cbor2.dumps(source)
    iv = os.urandom(12)
    enc_protected = cbor2.dumps({1: A256GCM})
    ciphertext = AESGCM(key).encrypt(iv, layer3, enc_structure(enc_protected))
    layer2 = cbor2.dumps(cbor2.CBORTag(16, [enc_protected, {5: iv}, ciphertext]))

    with open(args.sign_key, "rb") as f:
        sign_key = serialization.load_pem_private_key(f.read(), password=None)
    with open(args.chain, "rb") as f:
        blocks = re.findall(rb"-----BEGIN CERTIFICATE-----.+?-----END CERTIFICATE-----", f.read(), re.S)
        chain = [x509.load_pem_x509_certificate(b).public_bytes(serialization.Encoding.DER)
                 for b in blocks]
    headers = {1: ALGS[args.alg][0]}
    if args.iat:
        headers[6] = args.iat
    unprotected = {}
    (headers if args.chain_protected else unprotected)[33] = chain
    protected = cbor2.dumps(headers)
    signature = sign(sign_key, args.alg, sig_structure(protected, layer2))
    message = [protected, unprotected, layer2, signature]
    with open(args.out, "wb") as f:
        f.write(cbor2.dumps(message if args.untagged else cbor2.CBORTag(18, message)))


def untag(value, tag):
    return value.value if isinstance(value, cbor2.CBORTag) and value.tag == tag else value


def open_payload(args):
    with open(args.payload, "rb") as f:
        protected, unprotected, layer2, signature = untag(cbor2.loads(f.read()), 18)
    headers = cbor2.loads(protected) if protected else {}
    chain = unprotected.get(33) or headers.get(33)
    leaf = chain[0] if isinstance(chain, list) else chain
    public_key = x509.load_der_x509_certificate(leaf).public_key()
    verify(public_key, headers[1], signature, sig_structure(protected, layer2))

    enc_protected, enc_unprotected, ciphertext = untag(untag(cbor2.loads(layer2), 61), 16)
    if cbor2.loads(enc_protected).get(1, A256GCM) != A256GCM:
        raise SystemExit("algorithm mismatch")
    layer3 = AESGCM(base64.b64decode(args.key)).decrypt(enc_unprotected[5], ciphertext,
                                                        enc_structure(enc_protected))
    sys.stdout.buffer.write(cbor2.loads(layer3))


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("seal")
    s.add_argument("--key", required=True)
    s.add_argument("--sign-key", required=True)
    s.add_argument("--chain", required=True)
    s.add_argument("--alg", required=True, choices=sorted(ALGS))
    s.add_argument("--source", required=True)
    s.add_argument("--out", required=True)
    s.add_argument("--iat", type=int, default=0)
    s.add_argument("--untagged", action="store_true")
    s.add_argument("--chain-protected", action="store_true")
    s.add_argument("--chunk", type=int, default=0)
    o = sub.add_parser("open")
    o.add_argument("--key", required=True)
    o.add_argument("--payload", required=True)
    args = parser.parse_args()
    seal(args) if args.command == "seal" else open_payload(args)


if __name__ == "__main__":
    main()
