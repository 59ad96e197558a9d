#pragma once
// The one date value of the code base: a point in time as seconds since
// 1 January 1970 00:00:00 UTC. Calendar arithmetic lives in the ICU-backed
// calendar helpers; this type is only the instant.
#include <cmath>
#include <compare>
#include <optional>

class Date {
public:
    constexpr Date() = default;
    constexpr explicit Date(double secondsSince1970) : m_t(secondsSince1970) {}

    static Date now();
    static constexpr Date dateWithTimeIntervalSince1970(double s) { return Date(s); }
    // Seconds between 1970 and the platform's reference date of 2001-01-01.
    static constexpr double kReferenceOffset = 978307200.0;
    static constexpr Date dateWithTimeIntervalSinceReferenceDate(double s) { return Date(s + kReferenceOffset); }
    static constexpr Date distantPast() { return Date(-62135769600.0); }
    static constexpr Date distantFuture() { return Date(64092211200.0); }

    constexpr double timeIntervalSince1970() const { return m_t; }
    constexpr double timeIntervalSinceReferenceDate() const { return m_t - kReferenceOffset; }
    constexpr double timeIntervalSinceDate(const Date& other) const { return m_t - other.m_t; }
    double timeIntervalSinceNow() const { return m_t - now().m_t; }
    constexpr Date dateByAddingTimeInterval(double s) const { return Date(m_t + s); }

    constexpr auto operator<=>(const Date&) const = default;
    constexpr bool operator==(const Date&) const = default;

    constexpr Date earlierDate(const Date& o) const { return o.m_t < m_t ? o : *this; }
    constexpr Date laterDate(const Date& o) const { return o.m_t > m_t ? o : *this; }

private:
    double m_t = 0.0;
};

using OptionalDate = std::optional<Date>;
