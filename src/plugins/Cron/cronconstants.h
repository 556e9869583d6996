#pragma once
// Names and texts of the cron plug-in library.

namespace CronConstants {

inline constexpr char PluginName[] = "Cron";
inline constexpr char Help[] = "[Minute] [Hour] [Day] [Month] [DayofWeek] [Year]";

}  // namespace CronConstants
