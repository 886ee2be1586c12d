/* velm engine: options for the date of a parsed message. */
#ifndef VELM_DATE_H
#define VELM_DATE_H

/* DATEOPTIONS: bits combined with |. DATE_DEFAULT gives short names, hour and minute:
 * "Mon, 5 Jan 2004 09:07". With DATE_NO_TIME the seconds and zone bits have no effect. */
enum {
    DATE_DEFAULT = 0,
    DATE_NO_TIME = 1,
    DATE_USE_LONGDAYNAME = 2,
    DATE_USE_LONGMONTHNAME = 4,
    DATE_INCLUDE_SECONDS = 8,
    DATE_INCLUDE_TIMEZONE = 16
};

#endif
