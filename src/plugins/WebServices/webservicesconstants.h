#pragma once
// Names, settings and limits of the web services plug-in library.

namespace WebServicesConstants {

inline constexpr char PluginName[] = "Web";

// Settings in the server's configuration file ("server" in the per-user
// configuration folder): the weather service's base URL (scheme and host)
// and its API key, neither ever written to a log; and a PEM file of
// authorities trusted for an https service beside the system's (a service
// of one's own with a private authority).
inline constexpr char SettingWeatherUrl[] = "weather_url";
inline constexpr char SettingWeatherKey[] = "weather_key";
inline constexpr char SettingWeatherCaFile[] = "weather_ca_file";
inline constexpr char DefaultWeatherUrl[] = "https://api.openweathermap.org";
inline constexpr char WeatherPath[] = "/data/2.5/weather";

// A reply not finished by then is aborted.
inline constexpr int ReplyTimeoutMs = 30000;
// Current-weather answers are a few hundred bytes.
inline constexpr qint64 MaxAnswerBytes = 1024 * 1024;
// Requests waiting for their answers at once; a call beyond is refused.
inline constexpr int MaxRequestsInFlight = 16;

}  // namespace WebServicesConstants
