#pragma once

// Signing, encryption and padding of secure channel chunks, for either end of the channel: the
// server uses them with its keys, tests with a client's.
#include "opcua/Crypto.h"
#include "opcua/StatusCodes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace opcua {

inline constexpr size_t kChunkHeaderSize = 8;      // type, chunk type, size
inline constexpr size_t kSymmetricHeaderSize = 16; // + channel id, token id
inline constexpr size_t kSequenceHeaderSize = 8;   // sequence number, request id

// The asymmetric security header of an OPN chunk, in the clear.
struct AsymmetricHeader {
    uint32_t channelId = 0;
    std::string policyUri;
    std::string senderCertificate;  // DER, empty for None
    std::string receiverThumbprint; // SHA-1 of the receiver's certificate, empty for None
    size_t end = 0;                 // offset of the sequence header in the chunk
};

// Parses the clear part of an OPN chunk (bounded by the chunk); nullopt when malformed.
std::optional<AsymmetricHeader> readAsymmetricHeader(std::string_view chunk);

// Builds a complete asymmetric chunk ("OPN", final): the sender signs with its private key and
// encrypts for the receiver's certificate. plain is the sequence header and the body.
std::optional<std::string> sealAsymmetric(const SecurityPolicy& policy, uint32_t channelId,
                                          EVP_PKEY* senderKey, std::string_view senderCertificate,
                                          const Certificate& receiver, std::string_view plain);
// Most cipher text an asymmetric chunk may carry for plainLimit bytes of sequence header and
// body, signed with a key of senderKeyBytes and encrypted for one of receiverKeyBytes.
size_t maxAsymmetricCipherSize(const SecurityPolicy& policy, size_t receiverKeyBytes,
                               size_t senderKeyBytes, size_t plainLimit);
// Decrypts and verifies an asymmetric chunk for the receiver; gives the sequence header and the
// body. Bad_SecurityChecksFailed when it does not hold.
StatusCode openAsymmetric(const SecurityPolicy& policy, EVP_PKEY* receiverKey,
                          const Certificate& sender, std::string_view chunk,
                          const AsymmetricHeader& header, std::string& plain);

// Largest body of a symmetric chunk of chunkSize bytes.
size_t maxSymmetricBody(const SecurityPolicy* policy, SecurityMode mode, size_t chunkSize);
// Builds a symmetric chunk (MSG or CLO) with the sender's keys; plain is the sequence header
// and the body, and fits maxSymmetricBody.
std::string sealSymmetric(const SecurityPolicy* policy, SecurityMode mode,
                          const SymmetricKeys& keys, std::string_view type, char chunkType,
                          uint32_t channelId, uint32_t tokenId, std::string_view plain);
// Decrypts and verifies a symmetric chunk with the sender's keys; gives the sequence header and
// the body. False when the chunk was altered or is malformed.
bool openSymmetric(const SecurityPolicy* policy, SecurityMode mode, const SymmetricKeys& keys,
                   std::string_view chunk, std::string& plain);

// Padding that makes plainSize + padding + signatureSize a multiple of blockSize: the padding
// size byte, that many bytes of the same value, and the high byte when keys exceed 2048 bits.
std::string makePadding(size_t plainSize, size_t signatureSize, size_t blockSize, bool extraByte);
// Length of the padding at the end of data (which ends just before the signature), or nullopt
// when it is malformed.
std::optional<size_t> paddingLength(std::string_view data, bool extraByte);

} // namespace opcua
