-- A small library for the demo (scripts/demo), loaded after db/schema.sql into lumbra_prd.
--
-- The demo runs on Thursday 14 November 2024 at 08:30; Friday 15 November is a holiday and the library
-- is closed on weekends and holidays. With the notice settings "001T002" that one run sends:
--   overdue notices (letter 1) for the loans due up to 13/11, counted in days or in hours;
--   due-date reminders for the loans due on the next business day, Monday 18/11 (the holiday and the
--   weekend are skipped);
--   birthday greetings (letter 2) to the active borrowers with an e-mail address born on a 14 November.
-- It also shows what is left out: borrowers without an e-mail address, an inactive borrower, a returned
-- copy, loans due on the run date itself or on the holiday, and a malformed address that fails its mail.
--
-- scripts/demo points "NOME-SMTP " and "PORTA-SMTP" at its own SMTP server after loading this file.

SET client_encoding = 'UTF8';

-- Settings of the suite.
INSERT INTO GST017 (CfgCod, CfgValCont) VALUES
  ('ID-VERSAO ', '16.3'),
  ('AVISOS-AUT', '001T002'),
  ('NOME-SMTP ', 'smtp.example.org'),
  ('PORTA-SMTP', '587'),
  ('WEB-ENDAPP', 'https://biblioteca.example.org/quorbela/'),
  ('LINGUAGEMW', '.NET'),
  ('MULTASABAD', 'N'),
  ('MULTADOFER', 'N');

-- The institution's parameters: closed on Saturdays, Sundays and holidays; mail without authentication;
-- authors found through the catalogue records (form type "M").
INSERT INTO CPT005 (ParCod, ParIndSaba, ParIndFeri, ParIndDomi, ParCodUsua, ParValSenh, ParIndAute, ParTipForm,
                    ParNomCida, ParNomRepo, ParNroCRB, ParDesEndE) VALUES
  (1, 'N', 'N', 'N', ' ', ' ', 'N', 'M',
   'São João del-Rei', 'Helena Magalhães Cortês', '6/2817', 'biblioteca@example.org');

-- Holidays of 2024 and New Year 2025.
INSERT INTO CPT004 (FerDat) VALUES
  ('2024-01-01'), ('2024-02-12'), ('2024-02-13'), ('2024-03-29'), ('2024-04-21'), ('2024-05-01'),
  ('2024-05-30'), ('2024-09-07'), ('2024-10-12'), ('2024-11-02'), ('2024-11-15'), ('2024-11-20'),
  ('2024-12-25'), ('2025-01-01');

-- Units.
INSERT INTO T0048 (UndCod, UndNomComp) VALUES
  (1, 'Biblioteca Central'),
  (2, 'Biblioteca Setorial do Campus Saúde');

-- Letter 1: the overdue notice. Letter 2: the birthday greeting. Letter 3: a second notice that the
-- demo's settings do not use.
INSERT INTO ABT0311 (CarNro, CadNroSeq, CadDescric) VALUES
  (1, 1, 'Prezado(a) usuário(a),'),
  (1, 2, ' '),
  (1, 3, 'Consta em nosso sistema que o(s) material(is) abaixo está(ão) com a devolução'),
  (1, 4, 'em atraso. Pedimos a gentileza de devolvê-lo(s) no balcão de empréstimo da'),
  (1, 5, 'unidade em que foi(ram) retirado(s). Material em atraso não pode ser renovado.'),
  (1, 6, ' '),
  (2, 1, 'Querido(a) leitor(a),'),
  (2, 2, ' '),
  (2, 3, 'Toda a equipe da Biblioteca deseja a você um feliz aniversário, com muita'),
  (2, 4, 'saúde, paz e boas leituras!'),
  (2, 5, ' '),
  (2, 6, 'Um abraço,'),
  (2, 7, 'Equipe da Biblioteca'),
  (3, 1, 'Prezado(a) usuário(a),'),
  (3, 2, 'Este é o segundo aviso sobre o material abaixo. Procure o balcão de empréstimo.');

-- Borrowers: students (ALU), teachers (PRO), staff (FUN) and external readers (EXT).
INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet, UsbTurma, TiuCod, UsbIndAtiv, UsbDatNasc) VALUES
  ('20210001', 'Ana Beatriz Conceição', 'ana.conceicao@example.org', 'Letras 2º período', 'ALU', 'S', '2003-11-14'),
  ('20210002', 'João Vítor Gonçalves', 'joao.goncalves@example.org;jvgoncalves@example.com',
   'Direito 5º período', 'ALU', 'S', '2001-05-22'),
  ('20210003', 'Márcia Helena Antunes', ' ', 'Pedagogia 3º período', 'ALU', 'S', '2002-11-14'),
  ('P0417', 'Luís Fernando Araújo', 'luis.araujo@example.net', ' ', 'PRO', 'S', '1975-11-14'),
  ('F0088', 'Sebastião Ribeiro da Cruz', 'sebastiao.cruz@example.com', ' ', 'FUN', 'N', '1968-11-14'),
  ('20240006', 'Cecília Magalhães Brandão', 'cecilia.brandao@example.org;ceciliamb@example.net',
   'Medicina 1º período', 'ALU', 'S', '2005-11-14'),
  -- A typing error in the address (a blank): its mail fails and the run log says why.
  ('20190007', 'Rafael Conceição Lima', 'rafael conceicao@example.net', 'Eng. Civil 9º per.', 'ALU', 'S',
   '1999-03-02'),
  ('20220008', 'Thaís Gonçalves Peixoto', 'thais.peixoto@example.com', 'Enfermagem 4º ano', 'ALU', 'S',
   '2004-11-13'),
  ('P0152', 'Otávio Nóbrega Sampaio', 'otavio.sampaio@example.org', ' ', 'PRO', 'S', '1980-11-15'),
  ('20230010', 'Íris Damasceno Falcão', 'iris.falcao@example.net', 'Arquitetura 4º ano', 'ALU', 'S',
   '2002-07-09'),
  ('E0031', 'Joaquim Estêvão Barros', 'joaquim.barros@example.com', ' ', 'EXT', 'S', '1959-01-30'),
  ('F0102', 'Conceição Aparecida Moura', 'conceicao.moura@example.org', ' ', 'FUN', 'S', '1972-02-29'),
  ('20230015', 'Renata Sá Guimarães', 'renata.guimaraes@example.net', 'Cinema 3º período', 'ALU', 'S',
   '2003-08-17'),
  ('20200016', 'Caio Simões Amaral', 'caio.amaral@example.com', 'História 6º período', 'ALU', 'S', '2000-12-01'),
  ('20210017', 'Letícia Câmara Fontes', 'leticia.fontes@example.org', 'Biologia 5º período', 'ALU', 'S',
   '2001-04-25'),
  ('20240018', 'Vinícius Ângelo Tavares', ' ', 'Enfermagem 1º ano', 'ALU', 'S', '2006-06-06'),
  ('P0233', 'Gustavo Henrique Saldanha', 'gustavo.saldanha@example.net', ' ', 'PRO', 'S', '1984-10-10'),
  ('20220020', 'Beatriz Lúcia Fernandes', 'beatriz.fernandes@example.org', 'Psicologia 4º ano', 'ALU', 'S',
   '2002-11-04'),
  ('20220021', 'Pedro Henrique Quintão', 'pedro.quintao@example.com', 'Matemática 4º ano', 'ALU', 'S',
   '2003-09-02'),
  ('20230022', 'Maria Eduarda Assunção', 'maria.assuncao@example.org', 'Química 2º ano', 'ALU', 'S',
   '2005-09-30'),
  ('20190023', 'Felipe Marçal Dantas', 'felipe.dantas@example.net', 'Eng. Elétrica 5º ano', 'ALU', 'N',
   '1998-11-14'),
  ('F0140', 'Rosângela Prado Villela', 'rosangela.villela@example.com', ' ', 'FUN', 'S', '1977-11-14'),
  ('20230025', 'André Luiz Brito', ' ', 'Filosofia 2º ano', 'ALU', 'S', '2004-03-19'),
  ('20210026', 'Júlia Castelo Branco', 'julia.branco@example.org', 'Direito 5º período', 'ALU', 'S',
   '2002-01-07'),
  ('P0301', 'Heloísa Quadros Mendonça', 'heloisa.mendonca@example.net', ' ', 'PRO', 'S', '1969-06-21'),
  ('E0044', 'Raimundo Nonato Sobrinho', ' ', ' ', 'EXT', 'S', '1955-11-14'),
  ('20240029', 'Lucas Gabriel Patrício', 'lucas.patricio@example.com', 'Agronomia 1º ano', 'ALU', 'S',
   '2006-11-12'),
  ('20200030', 'Yasmin Araújo Leão', 'yasmin.leao@example.org;yasmin.al@example.com', 'Letras 7º período',
   'ALU', 'S', '2000-11-16');

-- Document types: fine per day and per hour, and the tag dictionary of their catalogue records.
INSERT INTO T0001 (TidCod, TidValDiaA, TidValHora, TidCodDici) VALUES
  ('LIV', 1.50, 0.25, 'LIV'),
  ('PER', 1.00, 0.20, 'PER'),
  ('MMD', 2.00, 0.50, 'MMD'),
  ('TCC', 1.00, 0.25, 'TCC');

-- Documents.
INSERT INTO T0008 (DocNro, DocDesL1Ti, TidCod, DocCodAssu, DocTipRegi) VALUES
  (101, 'Memórias póstumas de Brás Cubas', 'LIV', 'Literatura brasileira', 'a'),
  (102, 'A hora da estrela', 'LIV', 'Literatura brasileira', 'a'),
  (103, 'Casa-grande & senzala: formação da família brasileira sob o regime da economia patriarcal',
   'LIV', 'Sociologia', 'a'),
  (104, 'Raízes do Brasil', 'LIV', 'História do Brasil', 'a'),
  (105, 'O povo brasileiro: a formação e o sentido do Brasil', 'LIV', 'Antropologia', 'a'),
  (106, 'Grande sertão: veredas', 'LIV', 'Literatura brasileira', 'a'),
  (107, 'Fundamentos de enfermagem: cuidados básicos ao paciente adulto e idoso em ambiente hospitalar',
   'LIV', 'Enfermagem', 'a'),
  (108, 'Revista Brasileira de Educação Ambiental, v. 19, n. 4', 'PER', 'Educação ambiental', 'a'),
  (109, 'Mecânica dos solos e fundações: teoria, ensaios de laboratório e prática de obras', 'LIV',
   'Engenharia civil', 'a'),
  (110, 'Vidas secas [recurso audiovisual]', 'MMD', 'Cinema brasileiro', 'g'),
  (111, 'Anuário estatístico do Brasil 2023', 'LIV', 'Estatística', 'a'),
  (112, 'Dom Casmurro', 'LIV', 'Literatura brasileira', 'a'),
  (113, 'Quarto de despejo: diário de uma favelada', 'LIV', 'Literatura brasileira', 'a'),
  (114, 'Análise da evasão escolar no ensino médio técnico da região do Vale do Ipê (2015-2022)', 'TCC',
   'Educação', 'a'),
  (115, 'O cortiço', 'LIV', 'Literatura brasileira', 'a'),
  (116, 'Cadernos de Saúde Pública, v. 40, n. 9', 'PER', 'Saúde pública', 'a');

-- Authors, and their direct links to documents (form type "A").
INSERT INTO T0038 (AutNro, AutNom) VALUES
  (1, 'Assis, Machado de'),
  (2, 'Lispector, Clarice'),
  (3, 'Freyre, Gilberto'),
  (4, 'Holanda, Sérgio Buarque de'),
  (5, 'Ribeiro, Darcy'),
  (6, 'Rosa, João Guimarães'),
  (7, 'Nascimento, Lúcia Helena do'),
  (8, 'Peixoto, André Luiz'),
  (10, 'Teixeira, Álvaro Bastos'),
  (11, 'Santos, Nelson Pereira dos'),
  (12, 'Jesus, Carolina Maria de'),
  (13, 'Queiroz, Patrícia Lemos de'),
  (14, 'Azevedo, Aluísio');

INSERT INTO T0039 (DocNro, AutNro, DauTipResp, DauNroSequ) VALUES
  (101, 1, 'P', 1), (102, 2, 'P', 1), (103, 3, 'P', 1), (104, 4, 'P', 1), (105, 5, 'P', 1),
  (106, 6, 'P', 1), (107, 7, 'P', 1), (109, 10, 'P', 1), (110, 11, 'P', 1), (112, 1, 'P', 1),
  (113, 12, 'P', 1), (114, 13, 'P', 1), (115, 14, 'P', 1);

-- Authority headings of corporate authors.
INSERT INTO MAT013 (AtdNro, AtdDesIden) VALUES
  (9001, 'Associação Brasileira de Educação Ambiental'),
  (9002, 'Fundação Educacional Vale do Ipê. Laboratório de Geotecnia'),
  (9003, 'Instituto Brasileiro de Geografia e Estatística');

-- Tag dictionaries of the catalogue (form type "M" reads the tags 100 to 111).
INSERT INTO MAT001 (DicTipMate, DicNroEtiq, DicNroSequ) VALUES
  ('LIV', '020', 1), ('LIV', '100', 2), ('LIV', '110', 3), ('LIV', '111', 4), ('LIV', '245', 5),
  ('LIV', '700', 6),
  ('PER', '022', 1), ('PER', '110', 2), ('PER', '245', 3),
  ('MMD', '100', 1), ('MMD', '245', 2), ('MMD', '508', 3),
  ('TCC', '100', 1), ('TCC', '245', 2);

-- Entities of the catalogue records: "AU" an author of T0038, "AT" an authority heading of MAT013. Under
-- the LIV dictionary tag 100 is sequence 2, 110 is 3 and 700 is 6.
INSERT INTO MAT012 (DocNro, CedNroItem, CedNroArti, CedNroSeqC, CedNroRepC, ScdNroSeqS, ScdNroRepS, ScdCodEnti,
                    ScdTipEnti) VALUES
  (101, 0, 0, 2, 1, 1, 1, '1', 'AU'),
  (102, 0, 0, 2, 1, 1, 1, '2', 'AU'),
  (103, 0, 0, 2, 1, 1, 1, '3', 'AU'),
  (104, 0, 0, 2, 1, 1, 1, '4', 'AU'),
  (105, 0, 0, 2, 1, 1, 1, '5', 'AU'),
  (106, 0, 0, 2, 1, 1, 1, '6', 'AU'),
  (107, 0, 0, 2, 1, 1, 1, '7', 'AU'),
  (107, 0, 0, 6, 1, 1, 1, '8', 'AU'),   -- added entry (tag 700): never the main author
  (108, 0, 0, 2, 1, 1, 1, '9001', 'AT'),
  (109, 0, 0, 2, 1, 1, 1, '10', 'AU'),
  (109, 0, 0, 3, 1, 1, 1, '9002', 'AT'), -- tag 110 comes after 100: the laboratory is the author found
  (110, 0, 0, 1, 1, 1, 1, '11', 'AU'),
  (111, 0, 0, 3, 1, 1, 1, '9003', 'AT'),
  (112, 0, 0, 2, 1, 1, 1, '1', 'AU'),
  (113, 0, 0, 2, 1, 1, 1, '12', 'AU'),
  (114, 0, 0, 1, 1, 1, 1, '13', 'AU'),
  (115, 0, 0, 2, 1, 1, 1, '14', 'AU');

-- Categories of volumes; the first three characters are the fine factor.
INSERT INTO ABT021 (CaeCod, CaeCampo1L) VALUES
  (1, '1,0 Acervo geral'),
  (2, '1,5 Reserva'),
  (3, '2  Multimeios'),
  (4, '0,5 Coleção doada');

-- Locations of the copies (1 general stacks, 2 reserve, 3 periodicals). Copy 1 of document 101 was
-- moved and still has its old location row too.
INSERT INTO T0049 (DocNro, UndCod, DoeNroSequ, LocCod) VALUES
  (101, 1, 1, 1), (101, 1, 1, 2), (101, 1, 2, 1), (102, 1, 1, 1), (103, 1, 1, 1), (104, 1, 1, 1),
  (105, 1, 1, 1), (106, 1, 1, 1), (109, 1, 1, 2), (112, 1, 1, 1), (114, 1, 1, 1), (115, 1, 1, 1),
  (107, 2, 1, 1), (110, 2, 1, 1), (111, 2, 1, 2), (113, 2, 1, 2), (116, 2, 1, 3);

-- Categories of the volumes; copies without a row have the fine factor 0,0.
INSERT INTO T0050 (DocNro, UndCod, DoeNroSequ, DvoNroVolu, DvoNroTomo, CaeCod) VALUES
  (101, 1, 1, 0, 0, 1), (101, 1, 2, 0, 0, 1), (102, 1, 1, 0, 0, 1), (104, 1, 1, 0, 0, 1),
  (105, 1, 1, 0, 0, 1), (106, 1, 1, 0, 0, 4), (109, 1, 1, 0, 0, 2), (112, 1, 1, 0, 0, 1),
  (115, 1, 1, 0, 0, 1), (107, 2, 1, 0, 0, 1), (110, 2, 1, 0, 0, 3), (111, 2, 1, 0, 0, 2),
  (113, 2, 1, 0, 0, 2), (116, 2, 1, 0, 0, 4);

-- Loans.
INSERT INTO EMT012 (EptNroSequ, UsbCod) VALUES
  (240101, '20210002'), (240102, '20190007'), (240103, '20210003'), (240104, '20230010'),
  (240105, 'P0152'), (240106, '20210001'), (240107, '20230015'), (240108, '20200016'),
  (240109, 'E0031'), (240110, '20210017'),
  (240201, '20220008'), (240202, 'P0152'), (240203, '20240018'), (240204, 'P0233');

-- Lent copies. Due dates: 13/11 and earlier are overdue on the demo date; 14/11 is the demo date
-- itself (0 days late, in no run); 15/11 is the holiday; 18/11 is the next business day (reminders);
-- 19/11 is in no run. "H" copies are lent by the hour.
INSERT INTO ABT019 (EptNroSequ, EpiNroTomb, DocNro, UndCod, DoeNroSequ, DvoNroVolu, DvoNroTomo, EpiIndDevo,
                    EpiDatDevP, EpiTipPraz) VALUES
  (240101, 1012, 101, 1, 1, 0, 0, 'N', '2024-11-08 18:00:00', 'D'),
  (240101, 1045, 103, 1, 1, 0, 0, 'N', '2024-11-08 18:00:00', 'D'),
  (240102, 1103, 105, 1, 1, 0, 0, 'N', '2024-10-31 18:00:00', 'D'),
  (240103, 1077, 102, 1, 1, 0, 0, 'N', '2024-11-11 18:00:00', 'D'),
  (240104, 20017, 111, 2, 1, 0, 0, 'N', '2024-11-13 10:00:00', 'H'),
  (240104, 20018, 113, 2, 1, 0, 0, 'N', '2024-11-12 15:00:00', 'H'),
  (240105, 1200, 104, 1, 1, 0, 0, 'N', '2024-09-20 18:00:00', 'D'),
  (240106, 1015, 106, 1, 1, 0, 0, 'N', '2024-11-13 18:00:00', 'D'),
  (240107, 20102, 110, 2, 1, 0, 0, 'N', '2024-10-01 18:00:00', 'D'),
  (240108, 1088, 112, 1, 1, 0, 0, 'S', '2024-10-15 18:00:00', 'D'),
  (240109, 1130, 115, 1, 1, 0, 0, 'N', '2024-11-14 18:00:00', 'D'),
  (240110, 1140, 101, 1, 2, 0, 0, 'N', '2024-11-15 18:00:00', 'D'),
  (240201, 20030, 107, 2, 1, 0, 0, 'N', '2024-11-18 18:00:00', 'D'),
  (240201, 20031, 116, 2, 1, 0, 0, 'N', '2024-11-18 18:00:00', 'D'),
  (240202, 1201, 109, 1, 1, 0, 0, 'N', '2024-11-18 12:00:00', 'D'),
  (240203, 1210, 114, 1, 1, 0, 0, 'N', '2024-11-18 18:00:00', 'D'),
  (240204, 1220, 115, 1, 1, 0, 0, 'N', '2024-11-19 18:00:00', 'D');

-- Earlier runs. Entries older than 60 days (before 15/09/2024) are purged by the demo run; the others
-- stay. The row of another table code is never touched.
INSERT INTO GRT003 (TgeCodTabe, TgeCodChav, TgeValCont) VALUES
  ('AVISOS-AUT', '20240902_M-ATRA_0830_000001',
   'Tombo   1012. Usuário 20210002      : joao.goncalves@example.org;jvgoncalves@example.com'),
  ('AVISOS-AUT', '20240902_ANIVER_0831_000001',
   'E-mail enviado p/ 20220021 (Pedro Henrique Quintão) pedro.quintao@example.com'),
  ('AVISOS-AUT', '20241031_M-ATRA_0830_000001', 'Tombo   1088. Usuário 20200016      : caio.amaral@example.com'),
  ('AVISOS-AUT', '20241108_D-ERRO_000001', 'Falha na conexao com banco de dados. Erro=   2'),
  ('PARAM-WEB ', 'TEMA', 'claro');

-- Work records of another workstation's last notice run: this workstation's runs leave them alone.
INSERT INTO GST018 (G01TrnCod, G01CodChav, G01DesCont) VALUES
  ('BALCAO-02', rpad('20210026', 14) || lpad('1150', 6) || lpad('240090', 10),
   '12/11/2024' || '12/11/2024' || lpad('115', 6) || '1,0' || 'D');
