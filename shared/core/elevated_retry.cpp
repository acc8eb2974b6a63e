#include "shared/core/elevated_retry.h"

namespace zelvane {

bool OffersElevatedRetry(bool accessRefused, TokenElevation token, OsVersion version) {
  return accessRefused && token == TokenElevation::Limited && version.OsMajorVersion >= 6;
}

Text WithRetryOffer(TextView report) { return Text(report) + u"\n\n" + Text(kTryAgainAsAdministrator); }

}  // namespace zelvane
