# ProPar frames and the ELFLOW controllers over it, against their simulator. Answers are
# given a second, as a bench needs, so these tests may run beside others.
tavlo_test(propar_tests LABEL instruments
  SOURCES simfixture.h modbuslabfixture.h propar_test.cpp elflow_test.cpp
  LIBS tavlo_instruments tavlo_sim)

# Answers that come late on purpose, within windows of a few hundred milliseconds: alone.
tavlo_test(propar_timing_tests SERIAL LABEL instruments
  SOURCES simfixture.h modbuslabfixture.h propar_timing_test.cpp
  LIBS tavlo_instruments tavlo_sim)
