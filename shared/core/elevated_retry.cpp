/*
 * Decides when a refused run may be retried elevated and words the offer.
 */
#include "shared/core/elevated_retry.h"

namespace zelvane {

bool OffersElevatedRetry(bool accessRefused, TokenElevation token, OsVersion version) {
  return accessRefused && token == TokenElevation::Limited && version.OsMajorVersion >= 6;
}

bool FitsCommandLine(TextView programPath, TextView parameters) {
  // Quotes, the blank and the NUL.
  return programPath.size() + parameters.size() + 4 <= kLongestCommandLine;
}

RefusalAdvice AdviceForAccessRefusal(TokenElevation token, bool elevated, OsVersion version) {
  if (OffersElevatedRetry(true, token, version)) return RefusalAdvice::OfferRetry;
  return elevated ? RefusalAdvice::AlsoToAdministrator : RefusalAdvice::AdministratorMust;
}

Text WithRetryOffer(TextView report) { return Text(report) + u"\n\n" + Text(kTryAgainAsAdministrator); }

}  // namespace zelvane
