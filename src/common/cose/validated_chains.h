// Signer chains that validated against one generation of the trusted
// roots, with the span of time in which their whole path is valid.
//
// Checking the signatures along a path costs far more than the rest of a
// verification, and a process meets the same chain again and again (every
// worker of a release is signed with it). Against the same roots, a chain
// that validated at one time validates at any other time inside that span:
// nothing else in the check depends on the time. Only successes are kept,
// so a refused chain is always judged afresh.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "common/ossl/owners.h"

namespace rix::common::cose {

using ChainDigest = std::array<uint8_t, 32>;

// Valid from `from` up to, but not including, `until`.
struct ValidityWindow {
  std::chrono::sys_seconds from;
  std::chrono::sys_seconds until;
};

// SHA-256 over the certificates as presented, in order; nullopt when one
// cannot be encoded.
std::optional<ChainDigest> chainDigest(std::span<const ossl::X509Ptr> chain);
// Whether the chain validated against these roots, for a path valid at `at`.
bool knownValid(uint64_t rootsGeneration, const ChainDigest& chain, std::chrono::sys_seconds at);
void rememberValid(uint64_t rootsGeneration, const ChainDigest& chain, ValidityWindow window);

}  // namespace rix::common::cose
