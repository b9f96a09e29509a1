/*
 * Signs, encrypts and pads OPC UA secure channel chunks, and checks and strips them again, on top
 * of the RSA, AES and HMAC helpers of Crypto. An OPN chunk is sealed with RSA: it is signed with
 * the sender's private key and encrypted in blocks for the receiver's public key. MSG and CLO
 * chunks are sealed with HMAC-SHA256 and AES-CBC, using the symmetric keys. makePadding and
 * paddingLength are shared by both directions, so sender and receiver agree on the padding layout.
 * Each chunk's total size goes into its header before signing, because that header is part of the
 * signed bytes.
 */
#include "opcua/ChunkSecurity.h"

#include "opcua/BinaryReader.h"
#include "opcua/BinaryWriter.h"

#include <openssl/crypto.h>

namespace opcua {

namespace {

// Writes the 8-byte chunk header: the first three characters of type, one chunk type byte, and the
// 32-bit total chunk size.
void writeHeader(BinaryWriter& w, std::string_view type, char chunkType, size_t size) {
    w.writeRaw(type.substr(0, 3));
    w.writeByte(static_cast<uint8_t>(chunkType));
    w.writeUInt32(static_cast<uint32_t>(size));
}

// Compares the two strings in constant time when their lengths are equal, so timing does not show
// where a signature differs. A length mismatch returns false at once.
bool sameBytes(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

// The +1 counts the padding size byte and the extra +1 counts the high byte. Example: plainSize
// 100, signatureSize 256, blockSize 214 gives fixed 357 and 357 % 214 = 143. So count = 71, and
// the result is 72 bytes of value 71, which makes 100 + 72 + 256 = 428, exactly two blocks.
std::string makePadding(size_t plainSize, size_t signatureSize, size_t blockSize, bool extraByte) {
    const size_t fixed = plainSize + 1 + (extraByte ? 1 : 0) + signatureSize;
    const size_t count = (blockSize - fixed % blockSize) % blockSize;
    std::string padding(1 + count, static_cast<char>(count & 0xff));
    if (extraByte) {
        padding.push_back(static_cast<char>((count >> 8) & 0xff));
    }
    return padding;
}

// Reads the count from the last byte, or from the last two bytes as low then high. The result
// includes the size bytes themselves, so it is the number of bytes to cut off the end.
std::optional<size_t> paddingLength(std::string_view data, bool extraByte) {
    const size_t sizeBytes = extraByte ? 2 : 1;
    if (data.size() < sizeBytes) {
        return std::nullopt;
    }
    const auto low = static_cast<unsigned char>(data[data.size() - sizeBytes]);
    const size_t count =
        extraByte ? (static_cast<size_t>(static_cast<unsigned char>(data.back())) << 8 | low) : low;
    // A count that reaches past the start of data is malformed, so this returns nullopt instead of
    // letting start underflow.
    if (count + sizeBytes > data.size()) {
        return std::nullopt;
    }
    const size_t start = data.size() - sizeBytes - count;
    // Every padding byte equal, compared without an early exit.
    unsigned char diff = 0;
    for (size_t i = start; i < start + count; ++i) {
        diff |= static_cast<unsigned char>(data[i]) ^ low;
    }
    if (diff != 0) {
        return std::nullopt;
    }
    return count + sizeBytes;
}

// The string and byte-string limits bound how much memory a hostile header can claim. end is where
// the sequence header starts, after the 8-byte chunk header and the fields read here.
std::optional<AsymmetricHeader> readAsymmetricHeader(std::string_view chunk) {
    if (chunk.size() < kChunkHeaderSize) {
        return std::nullopt;
    }
    DecodeLimits limits;
    limits.maxStringLength = 256;
    limits.maxByteStringLength = Certificate::kMaxDerSize;
    BinaryReader r(chunk.substr(kChunkHeaderSize), limits);
    AsymmetricHeader h;
    h.channelId = r.readUInt32();
    h.policyUri = r.readString();
    h.senderCertificate = r.readByteString().bytes;
    h.receiverThumbprint = r.readByteString().bytes;
    if (!r.ok()) {
        return std::nullopt;
    }
    h.end = kChunkHeaderSize + r.position();
    return h;
}

// The clear security header is built first, because its length fixes the chunk size. The size is
// written into the header, which is signed, so it must be known before rsaSign runs.
std::optional<std::string> sealAsymmetric(const SecurityPolicy& policy, uint32_t channelId,
                                          EVP_PKEY* senderKey, std::string_view senderCertificate,
                                          const Certificate& receiver, std::string_view plain) {
    BinaryWriter security;
    security.writeUInt32(channelId);
    security.writeString(policy.uri);
    security.writeByteString(ByteString(std::string(senderCertificate)));
    security.writeByteString(ByteString(receiver.thumbprint()));

    const size_t signatureSize = rsaKeyBytes(senderKey);
    const size_t cipherBlock = receiver.keyBytes();
    const size_t plainBlock = rsaPlainBlock(cipherBlock, policy.oaepSha256);
    if (plainBlock == 0 || signatureSize == 0) {
        return std::nullopt;
    }
    std::string toSeal(plain);
    // The second padding size byte is used only when the receiver's key is longer than 256 bytes
    // (2048 bits). openAsymmetric makes the same choice from its own key.
    toSeal += makePadding(plain.size(), signatureSize, plainBlock, cipherBlock > 256);
    // Padding makes toSeal plus the signature an exact multiple of plainBlock, so this division
    // has no remainder.
    const size_t blocks = (toSeal.size() + signatureSize) / plainBlock;
    const size_t size = kChunkHeaderSize + security.size() + blocks * cipherBlock;

    BinaryWriter w;
    writeHeader(w, "OPN", 'F', size);
    w.writeRaw(security.data());
    // The signature covers the clear chunk header, the security header, the plaintext and the
    // padding.
    std::string signedPart = w.data() + toSeal;
    auto signature = rsaSign(senderKey, policy.pss, signedPart);
    if (!signature) {
        return std::nullopt;
    }
    toSeal += *signature;
    auto cipher = rsaEncrypt(receiver.publicKey(), policy.oaepSha256, toSeal);
    // Each plain block must encrypt to exactly one cipherBlock, otherwise the size already written
    // in the header would be wrong.
    if (!cipher || cipher->size() != blocks * cipherBlock) {
        return std::nullopt;
    }
    w.writeRaw(*cipher);
    return w.take();
}

// Example: plainLimit 1000, a 256-byte receiver key with SHA-1 OAEP (plainBlock 214) and a
// 256-byte sender key give most = 1472. That rounds up to 7 blocks, which is 1792 bytes of cipher
// text.
size_t maxAsymmetricCipherSize(const SecurityPolicy& policy, size_t receiverKeyBytes,
                               size_t senderKeyBytes, size_t plainLimit) {
    const size_t plainBlock = rsaPlainBlock(receiverKeyBytes, policy.oaepSha256);
    if (plainBlock == 0) {
        return 0;
    }
    // Padding fills at most one block, plus its two size bytes.
    const size_t most = plainLimit + plainBlock + 2 + senderKeyBytes;
    return (most + plainBlock - 1) / plainBlock * receiverKeyBytes;
}

StatusCode openAsymmetric(const SecurityPolicy& policy, EVP_PKEY* receiverKey,
                          const Certificate& sender, std::string_view chunk,
                          const AsymmetricHeader& header, std::string& plain) {
    // Everything after the clear security header is cipher text. The signature is the last
    // sender.keyBytes() bytes of the decrypted data.
    auto decrypted = rsaDecrypt(receiverKey, policy.oaepSha256, chunk.substr(header.end));
    const size_t signatureSize = sender.keyBytes();
    // The shortest valid plaintext holds the signature, the sequence header and at least one
    // padding size byte.
    if (!decrypted || decrypted->size() < signatureSize + kSequenceHeaderSize + 1) {
        return Status::BadSecurityChecksFailed;
    }
    const std::string_view body(decrypted->data(), decrypted->size() - signatureSize);
    std::string signedPart(chunk.substr(0, header.end));
    signedPart.append(body);
    // The signature is checked before the padding is read, so a forged chunk is refused without
    // its padding being parsed.
    if (!rsaVerify(sender.publicKey(), policy.pss, signedPart,
                   std::string_view(*decrypted).substr(body.size()))) {
        return Status::BadSecurityChecksFailed;
    }
    auto padding = paddingLength(body, rsaKeyBytes(receiverKey) > 256);
    if (!padding || body.size() - *padding < kSequenceHeaderSize) {
        return Status::BadSecurityChecksFailed;
    }
    plain.assign(body.substr(0, body.size() - *padding));
    return Status::Good;
}

// Example: chunkSize 8192 with SignAndEncrypt, blockSize 16 and a 32-byte signature. room is 8176,
// already a whole number of blocks, so the body may be 8176 − 8 − 32 − 1 = 8135 bytes.
size_t maxSymmetricBody(const SecurityPolicy* policy, SecurityMode mode, size_t chunkSize) {
    const size_t room = chunkSize - kSymmetricHeaderSize;
    if (!policy || mode == SecurityMode::None) {
        return room - kSequenceHeaderSize;
    }
    if (mode == SecurityMode::Sign) {
        return room - kSequenceHeaderSize - policy->signatureLength;
    }
    return room / policy->blockSize * policy->blockSize - kSequenceHeaderSize -
           policy->signatureLength - 1;
}

// With no policy or mode None, the chunk is header plus plain. Sign appends an HMAC.
// SignAndEncrypt also pads, then encrypts everything after the 16-byte symmetric header, the HMAC
// included.
std::string sealSymmetric(const SecurityPolicy* policy, SecurityMode mode,
                          const SymmetricKeys& keys, std::string_view type, char chunkType,
                          uint32_t channelId, uint32_t tokenId, std::string_view plain) {
    const bool sign = policy && mode != SecurityMode::None;
    const bool encrypt = sign && mode == SecurityMode::SignAndEncrypt;
    std::string padding;
    if (encrypt) {
        padding = makePadding(plain.size(), policy->signatureLength, policy->blockSize, false);
    }
    const size_t size =
        kSymmetricHeaderSize + plain.size() + padding.size() + (sign ? policy->signatureLength : 0);
    BinaryWriter w;
    writeHeader(w, type, chunkType, size);
    w.writeUInt32(channelId);
    w.writeUInt32(tokenId);
    w.writeRaw(plain);
    w.writeRaw(padding);
    if (!sign) {
        return w.take();
    }
    std::string out = w.take();
    // The HMAC covers the whole chunk written so far: the header with its final size, then the
    // plaintext and the padding.
    out += hmacSha256(keys.signingKey, out);
    if (encrypt) {
        // The header stays in the clear, and the rest is encrypted in place at the same length.
        // padding has already made that length a whole number of AES blocks.
        std::string sealed = out.substr(kSymmetricHeaderSize);
        aesCbc(true, keys.encryptionKey, keys.iv, sealed);
        out.replace(kSymmetricHeaderSize, sealed.size(), sealed);
    }
    return out;
}

bool openSymmetric(const SecurityPolicy* policy, SecurityMode mode, const SymmetricKeys& keys,
                   std::string_view chunk, std::string& plain) {
    if (!policy || mode == SecurityMode::None) {
        if (chunk.size() < kSymmetricHeaderSize + kSequenceHeaderSize) {
            return false;
        }
        // With no security, the sequence header is handed on together with the body, unchecked
        // beyond its minimum length.
        plain.assign(chunk.substr(kSymmetricHeaderSize));
        return true;
    }
    const size_t signatureSize = policy->signatureLength;
    if (chunk.size() < kSymmetricHeaderSize + kSequenceHeaderSize + signatureSize) {
        return false;
    }
    std::string data(chunk);
    if (mode == SecurityMode::SignAndEncrypt) {
        std::string sealed = data.substr(kSymmetricHeaderSize);
        // AES-CBC without padding only works on whole blocks, so any other length is rejected
        // before decryption.
        if (sealed.size() % policy->blockSize != 0 ||
            !aesCbc(false, keys.encryptionKey, keys.iv, sealed)) {
            return false;
        }
        data.replace(kSymmetricHeaderSize, sealed.size(), sealed);
    }
    const std::string_view content(data.data(), data.size() - signatureSize);
    // The HMAC is checked before the padding is parsed, and sameBytes keeps the comparison
    // constant-time.
    if (!sameBytes(hmacSha256(keys.signingKey, content),
                   std::string_view(data).substr(content.size()))) {
        return false;
    }
    size_t end = content.size();
    if (mode == SecurityMode::SignAndEncrypt) {
        auto padding = paddingLength(content.substr(kSymmetricHeaderSize), false);
        // After the padding is removed, the header and a full sequence header must still remain.
        if (!padding || content.size() - *padding < kSymmetricHeaderSize + kSequenceHeaderSize) {
            return false;
        }
        end -= *padding;
    }
    plain.assign(content.substr(kSymmetricHeaderSize, end - kSymmetricHeaderSize));
    return true;
}

} // namespace opcua
