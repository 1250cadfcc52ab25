// The platform key storage provider: a PKCS #11 token (posix/key_storage.h
// says which). Keys are generated inside the token and used there; only
// the public point ever comes out.
#include <p11-kit/p11-kit.h>
#include <p11-kit/pkcs11.h>
#include <p11-kit/uri.h>

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "platform/environment.h"
#include "platform/posix/key_storage.h"
#include "platform/posix/key_storage_internal.h"
#include "platform/read_file.h"
#include "platform/shared_library.h"

namespace rix::platform::posix {
namespace {

// p11-kit, opened when a token is asked for (the variable naming it is set)
// rather than at every start of the tool.
#define SYNC_P11_KIT_FUNCTIONS(X) \
  X(strerror) \
  X(uri_free) \
  X(module_finalize) \
  X(module_release) \
  X(uri_get_pin_value) \
  X(uri_get_pin_source) \
  X(uri_new) \
  X(uri_parse) \
  X(uri_message) \
  X(uri_get_module_path) \
  X(module_load) \
  X(message) \
  X(module_initialize) \
  X(uri_match_token_info)

// One function pointer per name in SYNC_P11_KIT_FUNCTIONS, each typed from the matching p11_kit_
// declaration, so calls through the table are type-checked.
struct P11KitApi {
#define SYNC_P11_KIT_MEMBER(name) decltype(&::p11_kit_##name) name;
  SYNC_P11_KIT_FUNCTIONS(SYNC_P11_KIT_MEMBER)
#undef SYNC_P11_KIT_MEMBER
};

Status fillP11KitApi(const SharedLibrary& library, P11KitApi& table) {
// Each member is resolved from the symbol "p11_kit_" plus its name. TRY returns the first symbol
// that fails to resolve.
#define SYNC_RESOLVE(name) TRY(library.resolve(table.name, "p11_kit_" #name));
  SYNC_P11_KIT_FUNCTIONS(SYNC_RESOLVE)
#undef SYNC_RESOLVE
  return {};
}

// Returns the table or its load error. openTokenProvider tests this result before anything calls
// p11Kit(), which dereferences it without checking.
const Result<P11KitApi>& loadP11Kit() { return LoadOnce<P11KitApi, fillP11KitApi>(SYNC_P11_KIT_FILE); }

// The table once openTokenProvider has loaded it: nothing else runs before.
const P11KitApi& p11Kit() { return *loadP11Kit(); }


using common::errors::fail;
using common::errors::Kind;

// DER of the OID of prime256v1 (1.2.840.10045.3.1.7).
constexpr std::array<CK_BYTE, 10> kP256Params = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};

// PIN-incorrect, not-logged-in and PIN-locked become AccessDenied with code 5; every other value
// becomes Other with code 0. The message carries p11-kit's text and the raw value in hex, and is
// reported under the caller's call name.
Error tokenError(std::string_view call, CK_RV rv) {
  const Kind kind = rv == CKR_PIN_INCORRECT || rv == CKR_USER_NOT_LOGGED_IN || rv == CKR_PIN_LOCKED
                        ? Kind::AccessDenied
                        : Kind::Other;
  return keyCallError(call, Error(fmt::format("pkcs11: {} (0x{:x})", p11Kit().strerror(rv), rv), kind,
                                  kind == Kind::AccessDenied ? 5 : 0));
}

// Deleter for UriPtr, so the parsed URI is freed on every return from openTokenProvider.
struct UriFree {
  void operator()(P11KitUri* uri) const { p11Kit().uri_free(uri); }
};
using UriPtr = std::unique_ptr<P11KitUri, UriFree>;

// One loaded module with one session on the token; shared by the provider
// and every key opened through it, as a key handle outlives its provider
// handle.
class Token {
 public:
  // Takes a module that is already loaded and initialized. The session may be CK_INVALID_HANDLE
  // until adoptSession sets it.
  Token(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session) : module_(module), session_(session) {}
  // Teardown runs in reverse order of setup: the session closes only if one was adopted, then the
  // module is finalized, then released.
  ~Token() {
    if (session_ != CK_INVALID_HANDLE) module_->C_CloseSession(session_);
    p11Kit().module_finalize(module_);
    p11Kit().module_release(module_);
  }
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;

  // Called right after C_OpenSession succeeds, so that any later failure closes the session
  // through the destructor.
  void adoptSession(CK_SESSION_HANDLE session) { session_ = session; }
  CK_FUNCTION_LIST* fn() const { return module_; }
  CK_SESSION_HANDLE session() const { return session_; }

  // The first object of a class with that label; CK_INVALID_HANDLE when none.
  Result<CK_OBJECT_HANDLE> find(CK_OBJECT_CLASS cls, const std::string& label, std::string_view call) const {
    // The query matches class, EC key type and label. The label is passed with its exact length,
    // without a terminator.
    CK_KEY_TYPE type = CKK_EC;
    CK_ATTRIBUTE query[] = {
        {CKA_CLASS, &cls, sizeof cls},
        {CKA_KEY_TYPE, &type, sizeof type},
        {CKA_LABEL, const_cast<char*>(label.data()), label.size()},
    };
    // With a failed init there is no search to end, so the function returns before
    // C_FindObjectsFinal.
    if (CK_RV rv = module_->C_FindObjectsInit(session_, query, 3); rv != CKR_OK) return fail(tokenError(call, rv));
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    CK_ULONG count = 0;
    // Asks for at most one handle. With several matches the first returned is taken; with none,
    // count stays 0.
    const CK_RV rv = module_->C_FindObjects(session_, &object, 1, &count);
    // The search is ended even when C_FindObjects failed, so the session can start another
    // operation.
    module_->C_FindObjectsFinal(session_);
    if (rv != CKR_OK) return fail(tokenError(call, rv));
    return count == 1 ? object : CK_INVALID_HANDLE;
  }

 private:
  CK_FUNCTION_LIST* module_;
  CK_SESSION_HANDLE session_;
};

// Holds the shared Token, so the module and session stay open as long as any key handle exists.
class TokenKey final : public KeyObject {
 public:
  TokenKey(std::shared_ptr<Token> token, CK_OBJECT_HANDLE privateKey, CK_OBJECT_HANDLE publicKey)
      : token_(std::move(token)), private_(privateKey), public_(publicKey) {}

  // Reads CKA_EC_POINT in two calls: the first, with a null buffer, asks for the length; the
  // second fills a vector of that size.
  Result<std::vector<std::uint8_t>> publicPoint() const override {
    CK_ATTRIBUTE attr = {CKA_EC_POINT, nullptr, 0};
    CK_RV rv = token_->fn()->C_GetAttributeValue(token_->session(), public_, &attr, 1);
    if (rv != CKR_OK) return fail(tokenError("NCryptExportKey", rv));
    std::vector<std::uint8_t> value(attr.ulValueLen);
    attr.pValue = value.data();
    rv = token_->fn()->C_GetAttributeValue(token_->session(), public_, &attr, 1);
    if (rv != CKR_OK) return fail(tokenError("NCryptExportKey", rv));
    // Trims to the length the second call reports, in case it is shorter than the first.
    value.resize(attr.ulValueLen);
    // Tokens give the point bare or, as the standard says, DER-wrapped in
    // an OCTET STRING.
    if (value.size() == kEcPointSize + 2 && value[0] == 0x04 && value[1] == kEcPointSize) {
      // Drops the OCTET STRING tag and length byte, leaving the bare point.
      value.erase(value.begin(), value.begin() + 2);
    }
    // Whatever form the token gave, the result must be exactly kEcPointSize bytes starting with
    // 0x04, the uncompressed-point marker; anything else is bad data.
    if (value.size() != kEcPointSize || value[0] != 0x04) {
      return fail(keyStatusError("NCryptExportKey", keystatus::kBadData));
    }
    return value;
  }

  // CKM_ECDSA signs the bytes given as they are, so the caller passes a finished digest. The
  // signature must come back filling the fixed buffer exactly; any other length is an internal
  // error.
  Result<std::vector<std::uint8_t>> sign(std::span<const std::uint8_t> digest) const override {
    CK_MECHANISM mechanism = {CKM_ECDSA, nullptr, 0};
    CK_RV rv = token_->fn()->C_SignInit(token_->session(), &mechanism, private_);
    if (rv != CKR_OK) return fail(tokenError("NCryptSignHash", rv));
    std::vector<std::uint8_t> sig(kEcdsaP256SignatureSize);
    CK_ULONG length = sig.size();
    rv = token_->fn()->C_Sign(token_->session(), const_cast<CK_BYTE*>(digest.data()), digest.size(), sig.data(),
                              &length);
    if (rv != CKR_OK) return fail(tokenError("NCryptSignHash", rv));
    if (length != kEcdsaP256SignatureSize) return fail(keyStatusError("NCryptSignHash", keystatus::kInternalError));
    return sig;
  }

  // Init and verify run on the same session as signing, so each key operation must finish before
  // the next starts.
  Status verify(std::span<const std::uint8_t> digest, std::span<const std::uint8_t> signature) const override {
    CK_MECHANISM mechanism = {CKM_ECDSA, nullptr, 0};
    CK_RV rv = token_->fn()->C_VerifyInit(token_->session(), &mechanism, public_);
    if (rv != CKR_OK) return fail(tokenError("NCryptVerifySignature", rv));
    rv = token_->fn()->C_Verify(token_->session(), const_cast<CK_BYTE*>(digest.data()), digest.size(),
                                const_cast<CK_BYTE*>(signature.data()), signature.size());
    // Both a wrong signature and one of the wrong length become kBadSignature, so callers can tell
    // a bad signature from a token failure.
    if (rv == CKR_SIGNATURE_INVALID || rv == CKR_SIGNATURE_LEN_RANGE) {
      return fail(keyStatusError("NCryptVerifySignature", keystatus::kBadSignature));
    }
    if (rv != CKR_OK) return fail(tokenError("NCryptVerifySignature", rv));
    return {};
  }

 private:
  std::shared_ptr<Token> token_;
  CK_OBJECT_HANDLE private_;
  CK_OBJECT_HANDLE public_;
};

class TokenProvider final : public KeyBackend {
 public:
  explicit TokenProvider(std::shared_ptr<Token> token) : token_(std::move(token)) {}

  // Looks up both halves by the container name used as label; if either half is missing, the key
  // set counts as bad.
  Result<std::unique_ptr<KeyObject>> openKey(const std::string& containerName) const override {
    ASSIGN_OR_RETURN(CK_OBJECT_HANDLE priv, token_->find(CKO_PRIVATE_KEY, containerName, "NCryptOpenKey"));
    ASSIGN_OR_RETURN(CK_OBJECT_HANDLE pub, token_->find(CKO_PUBLIC_KEY, containerName, "NCryptOpenKey"));
    if (priv == CK_INVALID_HANDLE || pub == CK_INVALID_HANDLE) {
      return fail(keyStatusError("NCryptOpenKey", keystatus::kBadKeyset));
    }
    return std::make_unique<TokenKey>(token_, priv, pub);
  }

  // Only the private half is checked for an existing key, and an existing one stops creation with
  // kExists.
  Result<std::unique_ptr<KeyObject>> createKey(const std::string& containerName) const override {
    ASSIGN_OR_RETURN(CK_OBJECT_HANDLE existing,
                     token_->find(CKO_PRIVATE_KEY, containerName, "NCryptCreatePersistedKey"));
    if (existing != CK_INVALID_HANDLE) return fail(keyStatusError("NCryptCreatePersistedKey", keystatus::kExists));

    // CKA_ID is the SHA-256 of the container name, so both halves carry the same ID and the same
    // label.
    std::array<CK_BYTE, SHA256_DIGEST_LENGTH> id;
    SHA256(reinterpret_cast<const unsigned char*>(containerName.data()), containerName.size(), id.data());
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    // PKCS #11 templates take non-const pointers, hence the cast on the label and the curve
    // parameters.
    auto* label = const_cast<char*>(containerName.data());
    // The public half is a token object that is not private, so it can be read without login; it
    // may verify and uses the P-256 parameters.
    CK_ATTRIBUTE publicTemplate[] = {
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_PRIVATE, &no, sizeof no},
        {CKA_VERIFY, &yes, sizeof yes},
        {CKA_EC_PARAMS, const_cast<CK_BYTE*>(kP256Params.data()), kP256Params.size()},
        {CKA_LABEL, label, containerName.size()},
        {CKA_ID, id.data(), id.size()},
    };
    // The private half is made inside the token and may never leave it.
    CK_ATTRIBUTE privateTemplate[] = {
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_PRIVATE, &yes, sizeof yes},
        {CKA_SENSITIVE, &yes, sizeof yes},
        {CKA_EXTRACTABLE, &no, sizeof no},
        {CKA_SIGN, &yes, sizeof yes},
        {CKA_LABEL, label, containerName.size()},
        {CKA_ID, id.data(), id.size()},
    };
    // Key pair generation on the token; the curve comes from CKA_EC_PARAMS in the public template.
    CK_MECHANISM mechanism = {CKM_EC_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE pub = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE priv = CK_INVALID_HANDLE;
    const CK_RV rv = token_->fn()->C_GenerateKeyPair(token_->session(), &mechanism, publicTemplate,
                                                     std::size(publicTemplate), privateTemplate,
                                                     std::size(privateTemplate), &pub, &priv);
    // A failure is reported under the finalize call name, the step that makes the key.
    if (rv != CKR_OK) return fail(tokenError("NCryptFinalizeKey", rv));
    return std::make_unique<TokenKey>(token_, priv, pub);
  }

 private:
  std::shared_ptr<Token> token_;
};

// The user PIN the URI gives: pin-value, or the first line of the
// pin-source file ("file:" prefix optional). Empty when it gives none.
Result<std::string> pinOf(P11KitUri* uri) {
  // pin-value takes precedence over pin-source; with neither, the PIN is empty and the caller
  // skips login.
  if (const char* value = p11Kit().uri_get_pin_value(uri)) return std::string(value);
  const char* source = p11Kit().uri_get_pin_source(uri);
  if (source == nullptr) return std::string();
  std::string_view path(source);
  // Both "file:/path/pin" and "/path/pin" read the file at /path/pin.
  if (path.starts_with("file:")) path.remove_prefix(5);
  ASSIGN_OR_RETURN(std::string pin, ReadFile(std::string(path)));
  // The PIN ends at the first CR or LF. The discarded tail is wiped before the resize so that no
  // file bytes linger in the buffer.
  if (const auto end = pin.find_first_of("\r\n"); end != std::string::npos) {
    OPENSSL_cleanse(pin.data() + end, pin.size() - end);
    pin.resize(end);
  }
  return pin;
}

}  // namespace

// Runs in this order: read the URI variable, load p11-kit, parse the URI, load and initialize its
// module, find the first slot whose token matches, open a read-write session, and log in when a
// PIN is given. Each failure returns an error reported under `call`.
Result<std::unique_ptr<KeyBackend>> openTokenProvider(std::string_view call) {
  const std::optional<std::string> text = Getenv(kPkcs11UriVariable);
  // An unset or empty variable means no token is configured, reported as device not found.
  if (!text || text->empty()) return fail(keyStatusError(call, keystatus::kDeviceNotFound));
  // Loads p11-kit before any p11Kit() call below, which assumes the load succeeded.
  if (const auto& api = loadP11Kit(); !api) return fail(keyCallError(call, api.error()));
  UriPtr uri(p11Kit().uri_new());
  if (!uri) return fail(keyStatusError(call, keystatus::kInternalError));
  if (int rc = p11Kit().uri_parse(text->c_str(), P11_KIT_URI_FOR_ANY, uri.get()); rc != P11_KIT_URI_OK) {
    return fail(keyCallError(call, Error(fmt::format("{}: {}", kPkcs11UriVariable, p11Kit().uri_message(rc)))));
  }
  const char* modulePath = p11Kit().uri_get_module_path(uri.get());
  // The URI must name a module-path; without one there is no module to load.
  if (modulePath == nullptr || *modulePath == '\0') return fail(keyStatusError(call, keystatus::kDeviceNotFound));

  CK_FUNCTION_LIST* module = p11Kit().module_load(modulePath, 0);
  if (module == nullptr) {
    const char* why = p11Kit().message();
    return fail(keyCallError(call, Error(fmt::format("pkcs11 module {}: {}", modulePath, why ? why : "not loaded"))));
  }
  if (CK_RV rv = p11Kit().module_initialize(module); rv != CKR_OK) {
    // Released here because no Token owns the module yet.
    p11Kit().module_release(module);
    return fail(tokenError(call, rv));
  }
  // Made before the slot queries, so every early return after this finalizes and releases the
  // module through ~Token.
  auto token = std::make_shared<Token>(module, CK_INVALID_HANDLE);

  CK_ULONG count = 0;
  // A two-call query: the count first, then the IDs. CK_TRUE lists only slots that hold a token.
  if (CK_RV rv = module->C_GetSlotList(CK_TRUE, nullptr, &count); rv != CKR_OK) return fail(tokenError(call, rv));
  std::vector<CK_SLOT_ID> slots(count);
  if (CK_RV rv = module->C_GetSlotList(CK_TRUE, slots.data(), &count); rv != CKR_OK) {
    return fail(tokenError(call, rv));
  }
  // The second call may report fewer slots than the first, so the vector is trimmed to it.
  slots.resize(count);
  // A slot whose token info cannot be read is skipped rather than failing the search.
  const auto slot = std::ranges::find_if(slots, [&](CK_SLOT_ID id) {
    CK_TOKEN_INFO info = {};
    return module->C_GetTokenInfo(id, &info) == CKR_OK && p11Kit().uri_match_token_info(uri.get(), &info) == 1;
  });
  if (slot == slots.end()) return fail(keyStatusError(call, keystatus::kDeviceNotFound));

  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  // A read-write session is needed, since createKey makes token objects.
  if (CK_RV rv = module->C_OpenSession(*slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
      rv != CKR_OK) {
    return fail(tokenError(call, rv));
  }
  // From here the session also closes on any failure through ~Token.
  token->adoptSession(session);
  auto pin = pinOf(uri.get());
  if (!pin) return fail(keyCallError(call, pin.error()));
  if (!pin->empty()) {
    const CK_RV rv = module->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(pin->data()), pin->size());
    // The PIN is wiped right after the login attempt, whatever its result.
    OPENSSL_cleanse(pin->data(), pin->size());
    // An already-logged-in result is accepted, since the token is then usable as asked.
    if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) return fail(tokenError(call, rv));
  }
  return std::make_unique<TokenProvider>(std::move(token));
}

}  // namespace rix::platform::posix
