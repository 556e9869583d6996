/*
 * Draws a random double, mapping [0, 1) to [-1, 1): 0.75 becomes 0.5.
 */
#include "nbrandom.h"

#include <QRandomGenerator>

double randomd()
{
    return QRandomGenerator::global()->generateDouble() * 2.0 - 1.0;
}
