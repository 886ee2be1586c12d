/* velm engine: the whole public function interface. C types only, usable from C and C++. */
#ifndef VELM_VELM_H
#define VELM_VELM_H

#include <velm/body_format.h>
#include <velm/client.h>
#include <velm/date.h>
#include <velm/dialogs.h>
#include <velm/mail_reading.h>
#include <velm/message.h>
#include <velm/message_file.h>
#include <velm/pop3.h>
#include <velm/query.h>
#include <velm/result.h>
#include <velm/smtp.h>

#endif
