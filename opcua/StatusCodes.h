/*
 * Defines StatusCode as a 32-bit value, names the codes this stack uses, and adds two helpers that
 * classify a code by its top two bits. Every constant shown has its low 16 bits zero, so the name
 * sits in the upper half and the top two bits carry severity: 00 good, 01 uncertain, 10 bad. isBad
 * and isGood read those bits directly, so any code, listed or not, can be classified without a
 * table.
 */
#pragma once

#include <cstdint>

namespace opcua {

using StatusCode = uint32_t;

// The codes this stack produces or checks (values from OPC 10000-4/-6).
namespace Status {
// These three are the bare severities: only the severity bits are set and there is no subcode.
constexpr StatusCode Good = 0x00000000;
constexpr StatusCode Uncertain = 0x40000000;
constexpr StatusCode Bad = 0x80000000;
// Every Bad constant below has the top bit set, so isBad is true for each. The list is not sorted
// by value, so when adding a constant, check for a duplicate by its value rather than by its
// position.
constexpr StatusCode BadUnexpectedError = 0x80010000;
constexpr StatusCode BadInternalError = 0x80020000;
constexpr StatusCode BadOutOfMemory = 0x80030000;
constexpr StatusCode BadEncodingError = 0x80060000;
constexpr StatusCode BadDecodingError = 0x80070000;
constexpr StatusCode BadEncodingLimitsExceeded = 0x80080000;
constexpr StatusCode BadRequestTooLarge = 0x80B80000;
constexpr StatusCode BadResponseTooLarge = 0x80B90000;
constexpr StatusCode BadTimeout = 0x800A0000;
constexpr StatusCode BadServiceUnsupported = 0x800B0000;
constexpr StatusCode BadShutdown = 0x800C0000;
constexpr StatusCode BadNothingToDo = 0x800F0000;
constexpr StatusCode BadTooManyOperations = 0x80100000;
constexpr StatusCode BadCertificateInvalid = 0x80120000;
constexpr StatusCode BadSecurityChecksFailed = 0x80130000;
constexpr StatusCode BadCertificateTimeInvalid = 0x80140000;
constexpr StatusCode BadCertificateUriInvalid = 0x80170000;
constexpr StatusCode BadCertificateUseNotAllowed = 0x80180000;
constexpr StatusCode BadCertificateUntrusted = 0x801A0000;
constexpr StatusCode BadCertificateRevocationUnknown = 0x801B0000;
constexpr StatusCode BadCertificateRevoked = 0x801D0000;
constexpr StatusCode BadUserAccessDenied = 0x801F0000;
constexpr StatusCode BadIdentityTokenInvalid = 0x80200000;
constexpr StatusCode BadIdentityTokenRejected = 0x80210000;
constexpr StatusCode BadNonceInvalid = 0x80240000;
constexpr StatusCode BadSecureChannelIdInvalid = 0x80220000;
constexpr StatusCode BadSessionIdInvalid = 0x80250000;
constexpr StatusCode BadSessionClosed = 0x80260000;
constexpr StatusCode BadSessionNotActivated = 0x80270000;
constexpr StatusCode BadSubscriptionIdInvalid = 0x80280000;
constexpr StatusCode BadTimestampsToReturnInvalid = 0x802B0000;
constexpr StatusCode BadNoCommunication = 0x80310000;
constexpr StatusCode BadWaitingForInitialData = 0x80320000;
constexpr StatusCode BadNodeIdInvalid = 0x80330000;
constexpr StatusCode BadNodeIdUnknown = 0x80340000;
constexpr StatusCode BadAttributeIdInvalid = 0x80350000;
constexpr StatusCode BadIndexRangeInvalid = 0x80360000;
constexpr StatusCode BadIndexRangeNoData = 0x80370000;
constexpr StatusCode BadDataEncodingInvalid = 0x80380000;
constexpr StatusCode BadDataEncodingUnsupported = 0x80390000;
constexpr StatusCode BadNotReadable = 0x803A0000;
constexpr StatusCode BadNotWritable = 0x803B0000;
constexpr StatusCode BadOutOfRange = 0x803C0000;
constexpr StatusCode BadNotSupported = 0x803D0000;
constexpr StatusCode BadMonitoringModeInvalid = 0x80410000;
constexpr StatusCode BadMonitoredItemIdInvalid = 0x80420000;
constexpr StatusCode BadMonitoredItemFilterInvalid = 0x80430000;
constexpr StatusCode BadMonitoredItemFilterUnsupported = 0x80440000;
constexpr StatusCode BadFilterNotAllowed = 0x80450000;
constexpr StatusCode BadContinuationPointInvalid = 0x804A0000;
constexpr StatusCode BadNoContinuationPoints = 0x804B0000;
constexpr StatusCode BadReferenceTypeIdInvalid = 0x804C0000;
constexpr StatusCode BadBrowseDirectionInvalid = 0x804D0000;
constexpr StatusCode BadRequestTypeInvalid = 0x80530000;
constexpr StatusCode BadSecurityModeRejected = 0x80540000;
constexpr StatusCode BadSecurityPolicyRejected = 0x80550000;
constexpr StatusCode BadTooManySessions = 0x80560000;
constexpr StatusCode BadUserSignatureInvalid = 0x80570000;
constexpr StatusCode BadApplicationSignatureInvalid = 0x80580000;
constexpr StatusCode BadBrowseNameInvalid = 0x80600000;
constexpr StatusCode BadViewIdUnknown = 0x806B0000;
constexpr StatusCode BadNoMatch = 0x806F0000;
constexpr StatusCode BadMaxAgeInvalid = 0x80700000;
constexpr StatusCode BadWriteNotSupported = 0x80730000;
constexpr StatusCode BadTypeMismatch = 0x80740000;
constexpr StatusCode BadTooManySubscriptions = 0x80770000;
constexpr StatusCode BadTooManyPublishRequests = 0x80780000;
constexpr StatusCode BadNoSubscription = 0x80790000;
constexpr StatusCode BadSequenceNumberUnknown = 0x807A0000;
constexpr StatusCode BadMessageNotAvailable = 0x807B0000;
constexpr StatusCode BadTcpServerTooBusy = 0x807D0000;
constexpr StatusCode BadTcpMessageTypeInvalid = 0x807E0000;
constexpr StatusCode BadTcpSecureChannelUnknown = 0x807F0000;
constexpr StatusCode BadTcpMessageTooLarge = 0x80800000;
constexpr StatusCode BadTcpInternalError = 0x80820000;
constexpr StatusCode BadSecureChannelTokenUnknown = 0x80870000;
constexpr StatusCode BadConfigurationError = 0x80890000;
constexpr StatusCode BadNotConnected = 0x808A0000;
constexpr StatusCode BadDeviceFailure = 0x808B0000;
constexpr StatusCode BadSensorFailure = 0x808C0000;
constexpr StatusCode BadOutOfService = 0x808D0000;
constexpr StatusCode BadProtocolVersionUnsupported = 0x80BE0000;
constexpr StatusCode BadTooManyMonitoredItems = 0x80DB0000;
// The last five are not Bad. GoodLocalOverride has both top bits clear, so isGood is true for it.
// The four Uncertain codes start with 0x4, so isGood and isBad are both false for them.
constexpr StatusCode GoodLocalOverride = 0x00960000;
constexpr StatusCode UncertainLastUsableValue = 0x40900000;
constexpr StatusCode UncertainSensorNotAccurate = 0x40930000;
constexpr StatusCode UncertainEngineeringUnitsExceeded = 0x40940000;
constexpr StatusCode UncertainSubNormal = 0x40950000;
} // namespace Status

// True when bit 31 is set. For example, 0x80340000 is bad, while 0x40900000 and 0x00960000 are
// not.
inline bool isBad(StatusCode code) {
    return (code & 0x80000000u) != 0;
}
// True only when bits 31 and 30 are both clear, so an Uncertain code such as 0x40000000 is neither
// good nor bad; a caller that splits on isBad alone will treat uncertain as not bad.
inline bool isGood(StatusCode code) {
    return (code & 0xC0000000u) == 0;
}

} // namespace opcua
