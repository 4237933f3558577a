/*
 * Reads a test-seam variable as a bounded decimal override: an unset variable gives the default, a
 * text of only digits inside the range is logged and returned, and anything else is logged as
 * ignored and gives the default.
 */
#include "client/core/test_override.h"

#include <QByteArray>
#include <QString>

#include "client/core/util.h"
#include "servicelink/test_seams.h"

int64_t TestOverrideNumber(const char *pscVariable, int64_t llMin, int64_t llMax, int64_t llDefault,
                           const char *pscLogTag) {
    const char *pscValue = TestSeamVariableGet(pscVariable);
    if (pscValue == nullptr) {
        return llDefault;
    }
    const QByteArray baValue(pscValue);
    // Bounding the digits keeps the conversion inside 64 bits.
    bool bDigits = !baValue.isEmpty() &&
                   baValue.size() <= QByteArray::number(static_cast<qlonglong>(llMax)).size();
    // A sign, space or any other non-digit byte clears bDigits, so a negative number is never
    // taken, even when llMin is below zero.
    for (const char cChar : baValue) {
        bDigits = bDigits && cChar >= '0' && cChar <= '9';
    }
    // A text that fails the digit test becomes llMin - 1, so the range check below rejects it;
    // with llMin 1, "12a" becomes 0.
    const int64_t llValue = bDigits ? baValue.toLongLong() : llMin - 1;
    const QString strHead = QLatin1String(pscLogTag) + QStringLiteral("[") +
                            QLatin1String(pscVariable) + QStringLiteral(" is ");
    // With llMax 100, three digits are admitted, so "999" passes the digit test and is rejected
    // here, while "0100" reads as 100.
    if (llValue < llMin || llValue > llMax) {
        Util::log(0, 2,
                  strHead + QStringLiteral("not a number from ") +
                      QString::number(static_cast<qlonglong>(llMin)) + QStringLiteral(" to ") +
                      QString::number(static_cast<qlonglong>(llMax)) +
                      QStringLiteral(", ignored]"));
        return llDefault;
    }
    Util::log(0, 2,
              strHead + QString::number(static_cast<qlonglong>(llValue)) + QStringLiteral("]"));
    return llValue;
}
